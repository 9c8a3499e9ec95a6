// The encoder's pass: the state that feeding a stretch of input leaves, worked out from the sizes
// of the forms alone, without writing them.
//
// Where no LF comes between, only the soft line breaks change the state: one follows the form
// that brings a line to break_at characters, and the characters after it begin the next line.
// The input is taken a stretch at a time: its escapes are marked, a bit a byte (by a SIMD kernel
// where the path has one), and the line is walked over units of 8 or 16 bytes. The forms of a
// unit end at characters that a table gives by its escapes; a line's soft line break falls in a
// unit where the character that reaches break_at does, and follows the form that character ends,
// at most two characters on. A unit of 16 bytes, 48 characters at most, holds one soft line break
// at most where lines are as wide as that, so that each unit costs a few operations, none a
// branch, whatever the text (narrower lines take a loop).

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/encoder.hpp"
#include "codec/words.hpp"

namespace qpconv::detail {
namespace {

constexpr bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// Where the run of `c` that ends at `end` begins, `begin` at the earliest.
const char* run_start(const char* begin, const char* end, char c) {
  while (end != begin && end[-1] == c) --end;
  return end;
}

// The characters of a line of `j` after `count` escapes more, each line brought to `break_at` or
// more ended before the next escape: worked out rather than walked, as held CRs may be any number.
int after_escapes(int j, std::uint64_t count, int break_at) {
  if (count == 0) return j;
  if (j >= break_at) j = 0;
  // The escapes up to the one that brings this line to the break, then lines of `per_line`.
  const auto first = static_cast<std::uint64_t>(break_at - j + 2) / 3;
  if (count <= first) return j + 3 * static_cast<int>(count);
  const auto per_line = static_cast<std::uint64_t>(break_at + 2) / 3;
  return 3 * static_cast<int>((count - first - 1) % per_line + 1);
}

// For each set of escapes among eight bytes (bit k: byte k is escaped), where their forms end:
// bit c set for the last character of a form, c counted from the first byte's first character
// (a literal is one character, an escape three), and in the top byte how many characters they
// make.
constexpr auto form_ends = [] {
  std::array<std::uint32_t, 256> table{};
  for (unsigned escapes = 0; escapes < 256; ++escapes) {
    unsigned characters = 0, ends = 0;
    for (unsigned k = 0; k < 8; ++k) {
      characters += (escapes >> k & 1) != 0 ? 3 : 1;
      ends |= 1u << (characters - 1);
    }
    table[escapes] = ends | characters << 24;
  }
  return table;
}();

// The bytes a stretch of the input marks at once, and so the most bytes of marks it needs.
constexpr std::size_t stretch = 4096;

// The soft line breaks of a line over bytes whose escapes `marks` holds, bit k of byte i for
// input byte 8i + k, from bit `from` to bit `to` (their input's bytes: LF is none outside binary
// mode), and the line's characters after them.
class LineWalk {
 public:
  explicit LineWalk(int break_at) : break_at_(static_cast<unsigned>(break_at)) {}

  int walk(int j, const unsigned char* marks, std::size_t from, std::size_t to) const {
    // Bit by bit up to a whole unit, units, and the bits after the last.
    const std::size_t units_from = (from + unit_bits - 1) / unit_bits * unit_bits;
    if (units_from >= to) return bits(j, marks, from, to);
    j = bits(j, marks, from, units_from);
    const std::size_t units_to = to / unit_bits * unit_bits;
    // A line left at break_at characters or more breaks before the unit's first form.
    if (units_from < units_to) {
      j = j >= static_cast<int>(break_at_) ? 0 : j;
      j = units(j, marks + units_from / 8, (units_to - units_from) / unit_bits);
    }
    return bits(j, marks, units_to, to);
  }

 private:
  static constexpr std::size_t unit_bits = 16;

  // Byte by byte, as the state machine puts forms.
  int bits(int j, const unsigned char* marks, std::size_t from, std::size_t to) const {
    for (std::size_t bit = from; bit < to; ++bit) {
      const int size = (marks[bit / 8] >> bit % 8 & 1) != 0 ? 3 : 1;
      j = (j >= static_cast<int>(break_at_) ? 0 : j) + size;
    }
    return j;
  }

  // Unit by unit from a line of `j` characters, short of break_at, and the line's characters
  // after them (short of break_at as well: a line that the last form brings to break_at reads as
  // a line of none, which is the same where a form follows).
  int units(int j, const unsigned char* marks, std::size_t count) const {
    const unsigned break_at = break_at_;
    // Where the character that brings the line to break_at lies, from the unit's first.
    unsigned reach = break_at - 1 - static_cast<unsigned>(j);
    if (break_at >= 3 * unit_bits) {
      for (std::size_t unit = 0; unit < count; ++unit, marks += 2) {
        const std::uint32_t first = form_ends[marks[0]], second = form_ends[marks[1]];
        const unsigned first_characters = first >> 24,
                       characters = first_characters + (second >> 24);
        const std::uint64_t ends =
            (first & 0xffffff) | static_cast<std::uint64_t>(second & 0xffffff) << first_characters;
        // The form that the reaching character is in ends the line; the next line's reaching
        // character is break_at on from the one after it.
        const auto to_end = static_cast<unsigned>(std::countr_zero(ends >> (reach & 63)));
        reach = reach < characters ? reach + to_end + break_at - characters : reach - characters;
      }
    } else {
      for (std::size_t unit = 0; unit < count; ++unit, marks += 2) {
        const std::uint32_t first = form_ends[marks[0]], second = form_ends[marks[1]];
        const unsigned first_characters = first >> 24,
                       characters = first_characters + (second >> 24);
        const std::uint64_t ends =
            (first & 0xffffff) | static_cast<std::uint64_t>(second & 0xffffff) << first_characters;
        while (reach < characters)
          reach += static_cast<unsigned>(std::countr_zero(ends >> reach)) + break_at;
        reach -= characters;
      }
    }
    return static_cast<int>(break_at - 1 - reach);
  }

  unsigned break_at_;
};

}  // namespace

void Encoder::skip(std::span<const char> in) {
  const Rules& rules = rules_;
  State s = state;
  const char* from = in.data();
  const char* const end = from + in.size();
  // CRs at the end may yet end the line, and stay held.
  const char* const crs = rules.binary ? end : run_start(from, end, '\r');
  if (from != crs) {
    // A byte other than CR follows what the state holds, which it makes forms (an LF after them
    // ends the line all the same).
    if (s.held_blank != 0) s.j = walk(s.j, &s.held_blank, &s.held_blank + 1);
    s.j = after_escapes(s.j, s.held_crs, rules.break_at);
    s.held_blank = 0;
    s.held_crs = 0;
    // A blank before the CRs at the end, or last, is held too.
    const auto last = static_cast<unsigned char>(crs[-1]);
    const bool blank_held = rules.hold_blanks && is_blank(last) && rules.forms[last].size == 1;
    s.j = walk(s.j, from, crs - (blank_held ? 1 : 0));
    if (blank_held) s.held_blank = static_cast<char>(last);
  }
  s.held_crs += static_cast<std::uint64_t>(end - crs);
  s.break_due = s.j >= rules.break_at;
  state = s;
}

int Encoder::walk(int j, const char* from, const char* to) const {
  if (from == to) return j;
  const LineWalk line(rules_.break_at);
  unsigned char marks[stretch / 8];
  // The last byte is taken alone: a line that it brings to break_at characters must say so.
  const char* const last = to - 1;
  while (last - from >= 8) {
    const auto bytes = std::min(stretch, static_cast<std::size_t>(last - from)) / 8 * 8;
    const std::size_t line_start = mark_escapes(from, bytes, marks);
    if (line_start > 0) j = 0;
    j = line.walk(j, marks, line_start, bytes);
    from += bytes;
  }
  // The last bytes one at a time.
  for (; from != to; ++from) {
    const auto c = static_cast<unsigned char>(*from);
    if (c == '\n' && !rules_.binary) {
      j = 0;
      continue;
    }
    j = (j >= rules_.break_at ? 0 : j) + rules_.forms[c].size;
  }
  return j;
}

std::size_t Encoder::mark_escapes(const char* from, std::size_t bytes, unsigned char* marks) const {
  const Rules& rules = rules_;
  std::size_t line_start = 0;
  for (std::size_t at = 0; at < bytes; at += 8) {
    const std::uint64_t word = words::load(from + at);
    std::uint64_t escapes = 0;
    if (rules.escapes_printables) {
      for (unsigned k = 0; k < 8; ++k) {
        const auto c = static_cast<unsigned char>(from[at + k]);
        escapes |= rules.forms[c].size > 1 ? words::first(k + 1) & ~words::first(k) : 0;
      }
    } else {
      const std::uint64_t low7 = word & ~words::high_bits, ascii = ~word & words::high_bits;
      const std::uint64_t blanks = rules.compact ? words::blank_marks(low7, ascii) : 0;
      escapes = ~words::literal_marks(low7, ascii, blanks) & words::high_bits;
    }
    marks[at / 8] = static_cast<unsigned char>(words::mark_bits(escapes));
    if (const std::uint64_t lfs = rules.binary ? 0 : words::equal(word, '\n'); lfs != 0) {
      line_start = at + 8 - static_cast<std::size_t>(words::after_last(lfs));
    }
  }
  return line_start;
}

}  // namespace qpconv::detail
