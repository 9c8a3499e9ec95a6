#include "codec/decoder.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "codec/cursor.hpp"
#include "codec/implementations.hpp"

namespace codec {
namespace {

constexpr bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A table that is true for `members`.
constexpr std::array<bool, 256> byte_set(std::initializer_list<char> members) {
  std::array<bool, 256> table{};
  for (const char c : members) table[static_cast<unsigned char>(c)] = true;
  return table;
}

// The bytes the state machine must see: '=' and white space.
constexpr auto specials = byte_set({'=', ' ', '\t', '\r', '\n'});

constexpr bool is_special(unsigned char c) { return specials[c]; }

constexpr bool is_hex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Hexadecimal digit, either case, to its value 0 to 15.
constexpr unsigned H_to_O(unsigned char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20u) - 'a' + 10;
}

// Each byte's value as a hexadecimal digit, or 16 for a byte that is none.
constexpr auto digit_values = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    table[c] = static_cast<unsigned char>(is_hex(byte) ? H_to_O(byte) : 16);
  }
  return table;
}();

// What the loop below takes: the bytes it stops at, and each byte's value as a hexadecimal digit
// (16 for a byte it takes as none).
struct CopyRule {
  std::array<bool, 256> stops;
  std::array<unsigned char, 256> digits;
};

// Space, tab, CR, and a '=' that begins no escape: what the loop leaves to the rest; and LF where
// a hard line break is written as CR LF.
constexpr CopyRule lf_copy{byte_set({'=', ' ', '\t', '\r'}), digit_values};
constexpr CopyRule crlf_copy{byte_set({'=', ' ', '\t', '\r', '\n'}), digit_values};
// A strict decoder's loop takes only what can be no fault: characters '!' to '~' and escapes
// with uppercase digits.
constexpr CopyRule strict_copy = [] {
  CopyRule rule{};
  for (unsigned c = 0; c < 256; ++c) {
    rule.stops[c] = c < '!' || c > '~' || c == '=';
    rule.digits[c] = c >= 'a' && c <= 'f' ? 16 : digit_values[c];
  }
  return rule;
}();

// Literals, LFs and whole escapes, most of any encoded text, from `src` to `dst` while there are
// three bytes to look at and room for one, with a digit's value and whether it is one in a single
// look-up. Stops before a byte that only the rest can take. (Moving on without a branch, by one
// byte or three, is slower: each step's loads would then wait for the one before.)
void copy_literals_and_escapes(const CopyRule& rule, const char*& src, char*& dst,
                               const char* src_limit, const char* dst_limit) {
  while (src < src_limit && dst < dst_limit) {
    const auto c = static_cast<unsigned char>(src[0]);
    const unsigned high = rule.digits[static_cast<unsigned char>(src[1])],
                   low = rule.digits[static_cast<unsigned char>(src[2])];
    const bool escape = c == '=' && (high | low) < 16;
    if (rule.stops[c] && !escape) break;
    *dst++ = static_cast<char>(escape ? high << 4 | low : c);
    src += escape ? 3 : 1;
  }
}

}  // namespace

Advance Decoder::feed(std::span<const char> in, std::span<char> out) {
  Cursor at(in, out);
  State s = state;
  // The input up to here has been searched for faults.
  const char* checked = at.src;
  while (at.can_take(min_output)) {
    if (s.escape == Escape::none && s.runs == 0) {
#if CODEC_SIMD
      if (path_ != Path::plain) decode_chunks(at, s.line_open, checked);
#endif
      copy_plain(at, s.line_open, checked);
      if (!at.can_take(min_output)) break;
    }
    step(s, at);
  }
  state = s;
  if (options_.faults != nullptr) fault_finder.take(*options_.faults, checked, at.src);
  return at.advance();
}

std::size_t Decoder::finish(std::span<char> out) {
  if (options_.faults != nullptr) fault_finder.finish(*options_.faults);
  char* dst = out.data();
  if (state.escape == Escape::digit) dst = release_digit(state, dst);
  if (state.line_open) dst = end_line(state, dst);
  return static_cast<std::size_t>(dst - out.data());
}

#if CODEC_SIMD
void Decoder::decode_chunks(Cursor& at, bool& line_open, const char*& checked) {
  FaultSink* const sink = options_.faults;
  simd::DecodeRules rules{options_.line_end == LineEnd::crlf, nullptr};
  if (sink == nullptr) return run_kernel(row_of(path_)->decode, at, line_open, rules);
  // A strict kernel starts where the search has got to, with nothing pending in it.
  fault_finder.take(*sink, checked, at.src);
  checked = at.src;
  if (!fault_finder.at_rest()) return;
  simd::CleanScan scan{checked, fault_finder.column(), fault_finder.blanks()};
  rules.strict = &scan;
  run_kernel(row_of(path_)->decode, at, line_open, rules);
  fault_finder.took_checked(static_cast<std::uint64_t>(scan.checked - checked), scan.column,
                            scan.blanks);
  checked = scan.checked;
}
#endif

// While nothing is held, the bytes whose meaning needs no state: literals, whole escapes and soft
// line breaks, a '=' that stands for itself, LFs, and white space followed by a literal, until a
// byte the state machine must see.
void Decoder::copy_plain(Cursor& at, bool& line_open, const char*& checked) {
  FaultSink* const sink = options_.faults;
  const bool crlf = options_.line_end == LineEnd::crlf;
  const CopyRule& rule = sink != nullptr ? strict_copy : crlf ? crlf_copy : lf_copy;
  const char* src = at.src;
  char* dst = at.dst;
  // Every byte read writes at most one; an LF written as CR LF moves the bound back by one.
  const char* end = src + std::min(at.src_end - src, at.dst_end - dst);
  while (src < end) {
    const char* limit = at.src_end - 2;
    if (sink != nullptr) {
      // The faults in what was taken byte by byte are found first, so that the finder knows how
      // far the loop may go: no further than a line can without a fault.
      fault_finder.take(*sink, checked, src);
      limit = src + std::min(limit - src, fault_finder.clean_bytes_ahead());
    }
    const char* const from = src;
    copy_literals_and_escapes(rule, src, dst, limit, at.dst_end);
    if (sink != nullptr) {
      const auto count = static_cast<std::uint64_t>(src - from);
      if (count > 0) fault_finder.took_checked(count, fault_finder.column() + count, 0);
    }
    checked = src;
    if (src >= end) break;
    const auto c = static_cast<unsigned char>(*src);
    if (!is_special(c)) {
      *dst++ = static_cast<char>(c);
      ++src;
    } else if (c == '=' && at.src_end - src >= 3) {
      const auto next = static_cast<unsigned char>(src[1]),
                 after = static_cast<unsigned char>(src[2]);
      if ((digit_values[next] | digit_values[after]) < 16) {
        // An escape that a strict decoder's loop leaves.
        *dst++ = static_cast<char>(digit_values[next] << 4 | digit_values[after]);
        src += 3;
      } else if (next == '\n') {
        src += 2;  // a soft line break
      } else if (next == '\r' && after == '\n') {
        src += 3;
      } else if (!is_special(next) || next == '=') {
        *dst++ = '=';  // neither an escape nor a soft line break
        ++src;
      } else {
        break;
      }
    } else if (c == '\n') {
      if (crlf) {
        if (at.dst_end - dst < 2) break;
        *dst++ = '\r';
        --end;
      }
      *dst++ = '\n';
      ++src;
    } else if (is_blank(c) && at.src_end - src >= 2 && src[1] == '\n') {
      ++src;  // white space that ends a line
    } else if (is_blank(c) && at.src_end - src >= 2 &&
               !is_special(static_cast<unsigned char>(src[1]))) {
      *dst++ = static_cast<char>(c);  // white space followed by a literal
      ++src;
    } else {
      break;
    }
  }
  if (src != at.src) line_open = src[-1] != '\n';
  at.src = src;
  at.dst = dst;
}

// One step on the byte at `at.src`, or on the run of white space that begins there. A byte that
// shows what is held to be data is read again once that is written out, which may take several
// steps.
void Decoder::step(State& s, Cursor& at) {
  const auto c = static_cast<unsigned char>(*at.src);
  if (s.escape == Escape::digit && !is_hex(c)) {
    // Not an escape after all: "=" and the digit stand for themselves, and `c` is read afresh.
    at.dst = release_digit(s, at.dst);
    return;
  }
  if (c == '\n') {
    at.dst = end_line(s, at.dst);
    ++at.src;
    return;
  }
  s.line_open = true;
  if (s.escape == Escape::digit) {
    *at.dst++ = static_cast<char>(H_to_O(static_cast<unsigned char>(s.high)) << 4 | H_to_O(c));
    s.escape = Escape::none;
  } else if (is_blank(c)) {
    // Held until the end of the line or another byte shows what it is.
    const auto run = at.run_of(static_cast<char>(c));
    if (!hold_blanks(s, static_cast<char>(c), run)) {
      at.dst = release_held(s, at.dst, at.dst_end);
      return;
    }
    at.src += run;
    return;
  } else if (s.escape == Escape::equals && s.runs == 0 && is_hex(c)) {
    s.high = static_cast<char>(c);
    s.escape = Escape::digit;
  } else if (s.escape != Escape::none || s.runs > 0) {
    at.dst = release_held(s, at.dst, at.dst_end);
    return;
  } else if (c == '=') {
    s.escape = Escape::equals;
  } else {
    *at.dst++ = static_cast<char>(c);
  }
  ++at.src;
}

// Adds `count` bytes `c` to the held white space; false when the hold is full.
bool Decoder::hold_blanks(State& s, char c, std::uint64_t count) {
  if (s.runs > 0 && blanks[s.runs - 1].byte == c) {
    blanks[s.runs - 1].count += count;
    return true;
  }
  if (s.runs == blanks.size()) return false;
  blanks[s.runs++] = {c, count};
  return true;
}

// A byte other than white space follows what is held, so none of it ended the line: a held '='
// stands for itself, and the white space is data. Writes what fits before `end`; the release is
// over when nothing is held.
char* Decoder::release_held(State& s, char* out, const char* end) {
  if (s.escape == Escape::equals) {
    *out++ = '=';
    s.escape = Escape::none;
  }
  while (released < s.runs && out != end) {
    Run& run = blanks[released];
    const auto size = static_cast<std::size_t>(
        std::min<std::uint64_t>(run.count, static_cast<std::size_t>(end - out)));
    out = std::fill_n(out, size, run.byte);
    run.count -= size;
    if (run.count == 0) ++released;
  }
  if (released == s.runs) s.runs = released = 0;
  return out;
}

// A '=' and one digit that turned out to be no escape stand for themselves.
char* Decoder::release_digit(State& s, char* out) {
  *out++ = '=';
  *out++ = s.high;
  s.escape = Escape::none;
  return out;
}

char* Decoder::end_line(State& s, char* out) const {
  // A '=' still held here is a soft line break: the logical line goes on, and no LF is written.
  const bool soft_link = s.escape == Escape::equals;
  if (!soft_link) {
    if (options_.line_end == LineEnd::crlf) *out++ = '\r';
    *out++ = '\n';
  }
  s.escape = Escape::none;
  s.runs = 0;
  s.line_open = false;
  return out;
}

}  // namespace codec
