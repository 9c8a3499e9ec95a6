// The strict decoder's search for faults, beside the decoding.

#include <array>
#include <bit>

#include "codec/decoder.hpp"
#include "codec/hex.hpp"
#include "codec/words.hpp"

namespace qpconv::detail {
namespace {

// Encoded lines hold at most this many characters, their line end aside.
constexpr std::uint64_t longest_line = 76;

// What a byte is to the search: a character that needs no more thought, or white space inside a
// line, or anything else (the step decides).
enum Kind : unsigned char { plain_character, blank, other };

constexpr auto kinds = [] {
  std::array<Kind, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    table[c] = c == ' ' || c == '\t'              ? blank
               : c >= '!' && c <= '~' && c != '=' ? plain_character
                                                  : other;
  }
  return table;
}();

// Of the eight bytes of a word: the characters '!' to '~' but '=', and spaces and tabs.
std::uint64_t characters(std::uint64_t word) {
  return ~words::below(word, '!') & words::below(word, 0x7f) & ~words::equal(word, '=');
}
std::uint64_t white_space(std::uint64_t word) {
  return words::equal(word, ' ') | words::equal(word, '\t');
}
std::uint64_t upper_hex(std::uint64_t word) {
  const std::uint64_t digits = ~words::below(word, '0') & words::below(word, '9' + 1);
  const std::uint64_t letters = ~words::below(word, 'A') & words::below(word, 'F' + 1);
  return digits | letters;
}

}  // namespace

void Decoder::FaultFinder::take(FaultSink& sink, const char* from, const char* to) {
  while (from != to) {
    if (escape == Escape::none && !cr_held) skip_clean(from, to);
    if (from == to) break;
    step(sink, static_cast<unsigned char>(*from++));
  }
}

// Characters, white space and whole uppercase escapes inside a line, most of any input, while
// nothing is pending: none can be a fault.
void Decoder::FaultFinder::skip_clean(const char*& from, const char* to) {
  const char* p = from;
  std::uint64_t at = offset;
  std::uint64_t first_blank = blanks_from;
  const std::uint64_t line_limit = line_start + longest_line;
  while (p != to && at < line_limit) {
    // Eight bytes at a time, up to the first that is none of these: an escape among them ends
    // inside the line and the input.
    if (to - p >= 10 && line_limit - at >= 10) {
      const std::uint64_t word = words::load(p);
      const std::uint64_t escapes =
          words::equal(word, '=') & upper_hex(words::load(p + 1)) & upper_hex(words::load(p + 2));
      const std::uint64_t standing = characters(word) | escapes;
      const std::uint64_t others = ~(standing | white_space(word)) & words::high_bits;
      const int size = std::countr_zero(words::in_memory_order(others)) / 8;
      const std::uint64_t in_order = words::in_memory_order(standing);
      const std::uint64_t taken = size == 8 ? in_order : in_order & ((1ull << (size * 8)) - 1);
      // White space begins after the last character.
      if (taken != 0) first_blank = at + static_cast<unsigned>((64 - std::countl_zero(taken)) / 8);
      p += size;
      at += static_cast<unsigned>(size);
      if (size == 8) continue;
    }
    const auto c = static_cast<unsigned char>(*p);
    const Kind kind = kinds[c];
    if (kind == other) {
      // Only an escape that lies wholly inside the line and the input.
      if (c != '=' || to - p < 3 || at + 3 > line_limit ||
          !is_upper_hex(static_cast<unsigned char>(p[1])) ||
          !is_upper_hex(static_cast<unsigned char>(p[2]))) {
        break;
      }
      p += 3;
      at += 3;
      first_blank = at;
      continue;
    }
    ++p;
    ++at;
    if (kind == plain_character) first_blank = at;
  }
  offset = at;
  blanks_from = first_blank;
  from = p;
}

void Decoder::FaultFinder::took_checked(std::uint64_t count, std::uint64_t column,
                                        std::uint64_t blanks) {
  offset += count;
  line_start = offset - column;
  blanks_from = offset - blanks;
}

void Decoder::FaultFinder::step(FaultSink& sink, unsigned char c) {
  const std::uint64_t at = offset++;
  const bool after_cr = cr_held;
  cr_held = false;
  if (after_cr && c != '\n') cr_was_data(sink, at - 1);

  // What `c` makes of a '=' before it, or of a '=' and the spaces and tabs after it: the padding
  // of a soft line break if the line ends next, which is a fault of its own (trailing white space).
  if (escape == Escape::equals) {
    if (is_hex(c) && at == equals_at + 1) {
      escape = Escape::digit;
      lowercase = is_lower_hex(c);
    } else if (c == '\n') {
      escape = Escape::none;                      // a soft line break
    } else if (c != '\r' && kinds[c] != blank) {  // a CR is decided by the byte after it
      sink.fault(equals_at, Fault::bad_escape);
      escape = Escape::none;
    }
  } else if (escape == Escape::digit) {
    if (!is_hex(c)) {
      sink.fault(equals_at, Fault::bad_escape);
    } else if (lowercase || is_lower_hex(c)) {
      sink.fault(equals_at, Fault::lowercase_hex);
    }
    escape = Escape::none;
  }

  if (c == '\n') {
    const std::uint64_t line_end = after_cr ? at - 1 : at;
    if (blanks_from < line_end) sink.fault(blanks_from, Fault::trailing_blank);
    line_start = blanks_from = at + 1;
    return;
  }
  if (c == '\r') {
    cr_held = true;  // at the 77th column too: a fault only if no LF follows
    return;
  }
  if (at - line_start == longest_line) sink.fault(at, Fault::long_line);
  if (kinds[c] == blank) return;
  blanks_from = at + 1;
  if (c < ' ' || c > '~') {
    sink.fault(at, Fault::bad_byte);
  } else if (c == '=' && escape == Escape::none) {
    escape = Escape::equals;
    equals_at = at;
  }
}

// The CR at `at` is followed by a byte other than LF, or by the end of the input: data, and so a
// fault.
void Decoder::FaultFinder::cr_was_data(FaultSink& sink, std::uint64_t at) {
  if (escape == Escape::equals) {
    sink.fault(equals_at, Fault::bad_escape);
    escape = Escape::none;
  }
  if (at - line_start == longest_line) sink.fault(at, Fault::long_line);
  sink.fault(at, Fault::bad_byte);
  blanks_from = at + 1;
}

// The end of the input ends the last line.
void Decoder::FaultFinder::finish(FaultSink& sink) {
  if (cr_held) cr_was_data(sink, offset - 1);
  cr_held = false;
  // A '=' alone, or with white space after it, is a soft line break before the end.
  if (escape == Escape::digit) sink.fault(equals_at, Fault::bad_escape);
  escape = Escape::none;
  if (blanks_from < offset) sink.fault(blanks_from, Fault::trailing_blank);
  blanks_from = line_start = offset;
}

}  // namespace qpconv::detail
