#pragma once

// Inside the encoder's pass (encoder_skip.cpp, and its kernels in simd/skip.hpp): where the soft
// line breaks of a line fall, walked over its bytes' escapes, a bit a byte. Everything here has
// internal linkage, so that each file that includes it builds it for its own instruction set.
//
// The forms of a unit of 16 bytes end at characters that a table gives by its escapes, eight
// bytes a look-up. A line's soft line break falls in a unit where the character that brings the
// line to break_at characters does, and follows the form that character is in, at most two
// characters on. A unit makes 48 characters at most, so that where lines are as wide as that it
// holds one soft line break at most: each unit then costs a few operations and no branch,
// whatever the text; narrower lines take a loop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qpconv::detail {
namespace {

// For each set of escapes among eight bytes (bit k: byte k is escaped), where their forms end
// (bit c set for the last character of a form, c counted from the first byte's first character:
// a literal is one character, an escape three) and how many characters they make. Each set of
// ends has the top bit set too, past the last of a unit's, so that a search for the next end
// finds one from anywhere (past the unit's, where it is not used).
constexpr unsigned past_ends = 63;

struct FormEnds {
  std::uint64_t ends[256];
  std::uint8_t characters[256];
};

constexpr FormEnds form_ends = [] {
  FormEnds table{};
  for (unsigned escapes = 0; escapes < 256; ++escapes) {
    unsigned characters = 0;
    std::uint64_t ends = std::uint64_t{1} << past_ends;
    for (unsigned k = 0; k < 8; ++k) {
      characters += (escapes >> k & 1) != 0 ? 3 : 1;
      ends |= std::uint64_t{1} << (characters - 1);
    }
    table.ends[escapes] = ends;
    table.characters[escapes] = static_cast<std::uint8_t>(characters);
  }
  return table;
}();

// The bytes whose escapes are marked at once, and so the most bytes of marks a walk needs.
constexpr std::size_t stretch = 4096;

// The characters of a line of `column` after `count` forms more of `size` characters each, every
// line brought to `break_at` or more ended before the next form: worked out rather than walked, for
// CRs held in any number and for stretches of one class of byte.
int after_forms(int column, std::uint64_t count, int size, int break_at) {
  if (count == 0) return column;
  if (column >= break_at) column = 0;
  // The forms up to the one that brings this line to the break, then lines of `per_line`.
  const auto first = static_cast<std::uint64_t>((break_at - column + size - 1) / size);
  if (count <= first) return column + size * static_cast<int>(count);
  const auto per_line = static_cast<std::uint64_t>((break_at + size - 1) / size);
  return size * static_cast<int>((count - first - 1) % per_line + 1);
}

// The size of the forms of every byte that `marks`, for `bytes` bytes, mark alike (all escapes,
// or none), else 0.
int uniform_size(const unsigned char* marks, std::size_t bytes) {
  if (marks[0] != 0 && marks[0] != 0xff) return 0;
  // Every byte of marks is the one before it.
  if (std::memcmp(marks, marks + 1, bytes / 8 - 1) != 0) return 0;
  return marks[0] == 0 ? 1 : 3;
}

// The soft line breaks of a line over bytes whose escapes marks hold, bit k of marks[i] for byte
// 8i + k, and the line's characters after them.
class LineWalk {
 public:
  explicit LineWalk(int break_at) : break_at_(static_cast<unsigned>(break_at)) {}

  // The characters after the bytes of bits `from` to `to`, on a line of `column` before them: a
  // line that the last of them brings to break_at characters or more may read as one of none, which
  // is the same where a form follows.
  int walk(int column, const unsigned char* marks, std::size_t from, std::size_t to) const {
    // Bit by bit up to a whole unit, units, and the bits after the last.
    const std::size_t units_from = (from + unit_bits - 1) / unit_bits * unit_bits;
    if (units_from >= to) return bits(column, marks, from, to);
    column = bits(column, marks, from, units_from);
    const std::size_t units_to = to / unit_bits * unit_bits;
    if (units_from < units_to) {
      // A line left at break_at characters or more breaks before the unit's first form.
      column = column >= static_cast<int>(break_at_) ? 0 : column;
      column = units(column, marks + units_from / 8, (units_to - units_from) / unit_bits);
    }
    return bits(column, marks, units_to, to);
  }

 private:
  static constexpr std::size_t unit_bits = 16;

  // Byte by byte, as the state machine puts forms.
  int bits(int column, const unsigned char* marks, std::size_t from, std::size_t to) const {
    for (std::size_t bit = from; bit < to; ++bit) {
      const int size = (marks[bit / 8] >> bit % 8 & 1) != 0 ? 3 : 1;
      column = (column >= static_cast<int>(break_at_) ? 0 : column) + size;
    }
    return column;
  }

  // The forms of a unit of 16 bytes, whose marks are at `marks`: where they end (the second
  // eight's top bit shifted out) and how many characters they make.
  struct Unit {
    std::uint64_t ends;
    unsigned characters;
  };

  static Unit unit_at(const unsigned char* marks) {
    const unsigned first = form_ends.characters[marks[0]];
    return {form_ends.ends[marks[0]] | form_ends.ends[marks[1]] << first,
            first + form_ends.characters[marks[1]]};
  }

  // How many characters on from `reach` the form that it is in ends, given that a form is.
  static unsigned to_form_end(std::uint64_t ends, unsigned reach) {
    return static_cast<unsigned>(__builtin_ctzll(ends >> (reach & 63)));
  }

  // Unit by unit from a line of `column` characters, short of break_at.
  int units(int column, const unsigned char* marks, std::size_t count) const {
    const unsigned break_at = break_at_;
    // Where the character that brings the line to break_at lies, counted from the unit's first:
    // the form it is in ends the line, and the next line's is break_at on from the one after.
    unsigned reach = break_at - 1 - static_cast<unsigned>(column);
    if (break_at >= 3 * unit_bits) {
      // One soft line break at most in each unit.
#pragma GCC unroll 4
      for (const unsigned char* const end = marks + 2 * count; marks != end; marks += 2) {
        const Unit unit = unit_at(marks);
        // Both outcomes worked out for every unit, each apart, so that the choice is a
        // conditional move after the search alone: whether the break falls in a unit follows no
        // pattern in prose that a branch could guess.
        unsigned on = reach + (break_at - unit.characters), whole = reach - unit.characters;
        asm("" : "+r"(on), "+r"(whole));
        unsigned broken = on + to_form_end(unit.ends, reach);
        asm("" : "+r"(broken));
        reach = reach < unit.characters ? broken : whole;
      }
    } else {
      for (const unsigned char* const end = marks + 2 * count; marks != end; marks += 2) {
        const Unit unit = unit_at(marks);
        while (reach < unit.characters) reach += to_form_end(unit.ends, reach) + break_at;
        reach -= unit.characters;
      }
    }
    return static_cast<int>(break_at - 1 - reach);
  }

  unsigned break_at_;
};

// The characters of a line of `column` after the `bytes` bytes from `src`, a whole number of words,
// whose escapes `mark(from, size, marks)` marks a stretch at a time (returning where the line
// after the stretch's last LF starts, where a line end is one, else 0).
template <class Mark>
int walk_line(int column, const char* src, std::size_t bytes, int break_at, Mark mark) {
  const LineWalk line(break_at);
  unsigned char marks[stretch / 8];
  for (std::size_t at = 0; at < bytes; at += stretch) {
    const std::size_t size = bytes - at < stretch ? bytes - at : stretch;
    const std::size_t line_start = mark(src + at, size, marks);
    column = line_start > 0 ? 0 : column;
    // Runs of one class of byte (NUL bytes, spaces, 8-bit text) cost one step a stretch.
    const int uniform = line_start == 0 ? uniform_size(marks, size) : 0;
    column = uniform != 0 ? after_forms(column, size, uniform, break_at)
                          : line.walk(column, marks, line_start, size);
  }
  return column;
}

}  // namespace
}  // namespace qpconv::detail
