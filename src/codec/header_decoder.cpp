#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <string_view>
#include <type_traits>

#include "codec/cursor.hpp"
#include "codec/encoded_word.hpp"
#include "qpconv/header.hpp"

namespace qpconv {
namespace {

using detail::Cursor;
namespace encoded_word = detail::encoded_word;

constexpr bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// A character of a word's text: '!' to '~' but the '?' that ends it.
constexpr bool text_char(unsigned char c) { return c > ' ' && c <= '~' && c != '?'; }

// Each byte's value as a hexadecimal digit (either case), or as a base64 digit; no_digit for none.
constexpr unsigned char no_digit = 64;
constexpr auto hex_values = [] {
  std::array<unsigned char, 256> table{};
  table.fill(no_digit);
  for (unsigned v = 0; v < 16; ++v) {
    const auto value = static_cast<unsigned char>(v);
    table[static_cast<unsigned char>("0123456789ABCDEF"[v])] = value;
    table[static_cast<unsigned char>("0123456789abcdef"[v])] = value;
  }
  return table;
}();
constexpr auto base64_values = [] {
  std::array<unsigned char, 256> table{};
  table.fill(no_digit);
  constexpr std::string_view digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (unsigned v = 0; v < 64; ++v) {
    table[static_cast<unsigned char>(digits[v])] = static_cast<unsigned char>(v);
  }
  return table;
}();

constexpr unsigned char value_in(const std::array<unsigned char, 256>& table, char c) {
  return table[static_cast<unsigned char>(c)];
}

// Whether `text` is base64: groups of four digits, the last ending in one or two '=' or none.
bool is_base64(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  return std::ranges::all_of(text.substr(0, text.size() - padding),
                             [](char c) { return value_in(base64_values, c) != no_digit; });
}

char* decode_base64(std::string_view text, char* out) {
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : text) {
    if (c == '=') break;
    bits = bits << 6 | value_in(base64_values, c);
    held += 6;
    if (held >= 8) {
      held -= 8;
      *out++ = static_cast<char>(bits >> held & 0xff);
    }
  }
  return out;
}

// Decodes a Q word's text; false if a '=' in it is followed by no two hexadecimal digits (it
// stands for itself).
bool decode_q(std::string_view text, char*& out) {
  bool escapes_whole = true;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    const bool escape = c == '=' && text.size() - k > 2 &&
                        value_in(hex_values, text[k + 1]) != no_digit &&
                        value_in(hex_values, text[k + 2]) != no_digit;
    if (escape) {
      *out++ = static_cast<char>(value_in(hex_values, text[k + 1]) << 4 |
                                 value_in(hex_values, text[k + 2]));
      k += 2;
    } else {
      escapes_whole = escapes_whole && c != '=';
      *out++ = c == '_' ? ' ' : c;
    }
  }
  return escapes_whole;
}

struct State {
  // The parts of an encoded-word, in the order they are read.
  enum class Part : unsigned char {
    none,      // no word begun
    equals,    // its '='
    charset,   // "=?" and the charset
    encoding,  // then '?' and the encoding
    text,      // then '?' and the text
    closing,   // then the '?' of its "?="
    done,      // and its '='
  };
  // A line end read, not yet written: dropped if a space or a tab follows (a fold).
  enum class LineEnd : unsigned char { none, cr, lf, crlf };

  FaultSink* faults = nullptr;
  // Of the next byte, counted from the first byte fed.
  std::uint64_t offset = 0;

  // What may be an encoded-word, read so far from its '=': none of it written yet.
  std::array<char, HeaderDecoder::longest_read_word> word{};
  std::size_t word_size = 0;
  Part part = Part::none;
  // Where its encoding and its text begin in `word`.
  std::size_t encoding_at = 0;
  std::size_t text_at = 0;
  // Of its '='.
  std::uint64_t word_at = 0;

  // An encoded-word was decoded last, with nothing but white space after it: `blanks`, which
  // another word next drops.
  bool after_word = false;
  std::array<char, HeaderDecoder::held_blanks> blanks{};
  std::size_t blank_count = 0;
  LineEnd line_end = LineEnd::none;

  bool take(char*& out, unsigned char c);
  bool take_in_word(char*& out, unsigned char c);
  Part next_part(unsigned char c) const;
  char* end_word(char* out);
  bool give_up(char*& out, Fault why);
  char* write_text(char* out, std::string_view text);
  void report(Fault kind) const;
};

// Held in place, and copied with the codec.
static_assert(sizeof(State) <= sizeof(HeaderDecoder) && alignof(State) <= alignof(HeaderDecoder));
static_assert(std::is_trivially_copyable_v<State>);

State& state_in(unsigned char* storage) { return *std::launder(reinterpret_cast<State*>(storage)); }
const State& state_in(const unsigned char* storage) {
  return *std::launder(reinterpret_cast<const State*>(storage));
}

}  // namespace

HeaderDecoder::HeaderDecoder(const HeaderDecodeOptions& options) {
  if (options.reserved != Reserved{}) throw OptionsError("a reserved word of the options is set");
  new (state_) State{.faults = options.faults};
}

std::size_t decoded_max_length(std::size_t size, const HeaderDecodeOptions& options) {
  // Text passes as it is; a word, its white space and folds only ever shrink.
  HeaderDecoder{options};
  return size;
}

HeaderDecodeOptions HeaderDecoder::options() const { return {.faults = state_in(state_).faults}; }

void HeaderDecoder::reset() {
  State& s = state_in(state_);
  s = State{.faults = s.faults};
}

Advance HeaderDecoder::feed(std::span<const char> in, std::span<char> out) {
  Cursor at(in, out);
  State& s = state_in(state_);
  while (at.can_take(HeaderDecoder::min_output)) {
    if (s.take(at.dst, static_cast<unsigned char>(*at.src))) {
      ++at.src;
      ++s.offset;
    }
  }
  return at.advance();
}

std::size_t HeaderDecoder::finish(std::span<char> out) {
  State& s = state_in(state_);
  char* dst = out.data();
  // A word cut short by the end of the input is text, and so is a "=?" it may end in.
  while (s.part != State::Part::none) s.give_up(dst, Fault::unclosed_word);
  switch (s.line_end) {
    case State::LineEnd::none:
      break;
    case State::LineEnd::cr:
      dst = s.write_text(dst, "\r");
      break;
    case State::LineEnd::lf:
      dst = s.write_text(dst, "\n");
      break;
    case State::LineEnd::crlf:
      dst = s.write_text(dst, "\r\n");
      break;
  }
  s.line_end = State::LineEnd::none;
  // White space after the last word stays.
  dst = s.write_text(dst, "");
  return static_cast<std::size_t>(dst - out.data());
}

// One step on `c`: false if it is to be read again, once what it showed about what is held is
// written.
bool State::take(char*& out, unsigned char c) {
  switch (line_end) {
    case LineEnd::none:
      break;
    case LineEnd::cr:
      if (c == '\n') {
        line_end = LineEnd::crlf;
        return true;
      }
      out = write_text(out, "\r");
      line_end = LineEnd::none;
      return false;
    case LineEnd::lf:
    case LineEnd::crlf:
      // A space or tab after it makes the line end a fold, which unfolding drops.
      if (!is_blank(c)) out = write_text(out, line_end == LineEnd::lf ? "\n" : "\r\n");
      line_end = LineEnd::none;
      return false;
  }
  if (part != Part::none) return take_in_word(out, c);
  if (c == '=') {
    word[0] = '=';
    word_size = 1;
    part = Part::equals;
    word_at = offset;
  } else if (c == '\r') {
    line_end = LineEnd::cr;
  } else if (c == '\n') {
    line_end = LineEnd::lf;
  } else if (is_blank(c) && after_word && blank_count < blanks.size()) {
    blanks[blank_count++] = static_cast<char>(c);
  } else {
    const char byte = static_cast<char>(c);
    out = write_text(out, std::string_view(&byte, 1));
  }
  return true;
}

bool State::take_in_word(char*& out, unsigned char c) {
  const Part next = next_part(c);
  if (next == Part::none) return give_up(out, Fault::unclosed_word);
  if (word_size == word.size()) return give_up(out, Fault::long_word);
  if (next != part && next == Part::encoding) encoding_at = word_size + 1;
  if (next != part && next == Part::text) text_at = word_size + 1;
  word[word_size++] = static_cast<char>(c);
  part = next;
  if (part == Part::done) out = end_word(out);
  return true;
}

// The part of the word `c` goes on with, or Part::none if it cannot go on.
State::Part State::next_part(unsigned char c) const {
  switch (part) {
    case Part::equals:
      return c == '?' ? Part::charset : Part::none;
    case Part::charset:
      if (encoded_word::token_char(c)) return Part::charset;
      return c == '?' && word_size > 2 ? Part::encoding : Part::none;
    case Part::encoding:
      if (encoded_word::token_char(c)) return Part::encoding;
      return c == '?' && word_size > encoding_at ? Part::text : Part::none;
    case Part::text:
      if (text_char(c)) return Part::text;
      return c == '?' ? Part::closing : Part::none;
    case Part::closing:
      return c == '=' ? Part::done : Part::none;
    case Part::none:
    case Part::done:
      break;
  }
  return Part::none;
}

// A whole word read: decoded if it can be, text if not.
char* State::end_word(char* out) {
  const std::string_view all(word.data(), word_size);
  const auto encoding = all.substr(encoding_at, text_at - 1 - encoding_at);
  const auto text = all.substr(text_at, word_size - 2 - text_at);
  const unsigned char kind =
      encoding.size() == 1 ? encoded_word::upper(static_cast<unsigned char>(encoding[0])) : 0;
  part = Part::none;
  word_size = 0;
  if (all.size() > longest_word) report(Fault::long_word);
  if (kind != 'Q' && (kind != 'B' || !is_base64(text))) {
    report(kind == 'B' ? Fault::bad_base64 : Fault::unknown_encoding);
    return write_text(out, all);
  }
  // Decoded: the white space since the word before, if any, is dropped.
  blank_count = 0;
  after_word = true;
  if (kind == 'B') return decode_base64(text, out);
  if (!decode_q(text, out)) report(Fault::bad_word_escape);
  return out;
}

// `c` does not go on with the word read so far, which is text, but for a "=?" it ends in: that
// may begin a word of its own. Returns false: `c` is read again.
bool State::give_up(char*& out, Fault why) {
  if (part >= Part::text) report(why);
  const bool restarts = part == Part::closing && word[word_size - 2] == '=';
  const std::size_t text = restarts ? word_size - 2 : word_size;
  out = write_text(out, std::string_view(word.data(), text));
  if (restarts) {
    word[1] = '?';
    word_size = 2;
    part = Part::charset;
    word_at += text;
  } else {
    word_size = 0;
    part = Part::none;
  }
  return false;
}

// Text follows: the white space held after a word is written before it.
char* State::write_text(char* out, std::string_view text) {
  if (after_word) {
    out = std::copy_n(blanks.data(), blank_count, out);
    blank_count = 0;
    after_word = false;
  }
  return std::ranges::copy(text, out).out;
}

void State::report(Fault kind) const {
  if (faults != nullptr) faults->fault(word_at, kind);
}

}  // namespace qpconv
