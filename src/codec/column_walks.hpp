#pragma once

// Inside the encoder's planned pass (encoder_skip.cpp): where the soft line breaks of a line fall
// over a stretch of bytes for every number of characters the line may have before it, worked out
// at once, a bit a byte over the bytes' escapes as line_walk.hpp marks them.
//
// Counted in characters of the forms from the stretch's start, a walk from any column ends its
// lines on the characters of one residue modulo break_at, until a line's last character would be
// the first or the second of an escape's three: the line then ends with the escape, and the
// walk's residue becomes that of the escape's third character. So the walks from every column
// are a set of residues, each standing for the columns whose walks have met there, and an escape
// merges the residues of its first two characters into that of its third. Walks that have met go
// on together: in prose all are one within a few tens of kilobytes, and the one walk left is
// walked as any other.
//
// Whether and where they all meet is found first, without the columns each walk stands for, a
// bit for each walk and a few operations for each 16 bytes (WalksMeeting); the columns are
// followed escape by escape (ColumnWalks) only where the walks do not all meet.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "codec/line_walk.hpp"
#include "codec/words.hpp"
#include "qpconv/options.hpp"

namespace qpconv::detail {
namespace {

// The walks as a bit each, unit by unit of 16 bytes, bit i for the walk whose line ends next on
// the character i on from the unit's first: lines of 48 characters or more, so that a unit (of 48
// at most) ends each line once at most.
class WalksMeeting {
 public:
  static constexpr int narrowest = 48;

  explicit WalksMeeting(int break_at)
      : break_at_(static_cast<unsigned>(break_at)), due_((Bits{1} << break_at_) - 1) {}

  // Over the unit of 16 bytes whose escapes `marks` holds (two bytes of marks): whether the walks
  // are one after it.
  bool over(const unsigned char* marks) {
    const unsigned first = form_ends.characters[marks[0]];
    const unsigned characters = first + form_ends.characters[marks[1]];
    const std::uint64_t ends = (form_ends.ends[marks[0]] & low(first)) |
                               (form_ends.ends[marks[1]] & low(characters - first)) << first;
    // The walks whose lines end in the unit: those on an escape's first or second character end
    // with its third.
    const std::uint64_t due = static_cast<std::uint64_t>(due_) & low(characters);
    const std::uint64_t parted = due & ~ends, second = ends >> 1;
    const std::uint64_t ended = (due & ends) | (parted & second) << 1 | (parted & ~second) << 2;
    due_ = due_ >> characters | Bits{ended} << (break_at_ - characters);
    return (due_ & (due_ - 1)) == 0;
  }

  // Over `count` escapes in a row after escapes enough for every walk to have ended a line on one
  // (as many as a line holds): the walks meet no more, each line holding that many, and each
  // goes on as after_forms() counts.
  void aligned_escapes(std::size_t count) {
    const auto break_at = static_cast<int>(break_at_);
    Bits due = 0;
    for (Bits left = due_; left != 0; left &= left - 1) {
      const int column = after_forms(break_at - 1 - lowest(left), count, 3, break_at);
      due |= Bits{1} << (break_at - 1 - (column >= break_at ? 0 : column));
    }
    due_ = due;
  }

  // The characters of the line of the walk left, where the walks are one.
  int column() const { return static_cast<int>(break_at_) - 1 - lowest(due_); }

 private:
  // (Wide enough for break_at bits and the two more that a line's end moves on.)
  __extension__ typedef unsigned __int128 Bits;

  static int lowest(Bits bits) {
    const auto low_bits = static_cast<std::uint64_t>(bits);
    return low_bits != 0 ? __builtin_ctzll(low_bits)
                         : 64 + __builtin_ctzll(static_cast<std::uint64_t>(bits >> 64));
  }

  static std::uint64_t low(unsigned bits) { return (std::uint64_t{1} << bits) - 1; }

  const unsigned break_at_;
  Bits due_;
};

class ColumnWalks {
 public:
  // The walks from every column a line may have, from 0 to break_at + 2, at a stretch's start: one
  // for each column short of break_at (a line of break_at or more breaks before the next form, as
  // one of none would).
  explicit ColumnWalks(int break_at)
      : break_at_(static_cast<unsigned>(break_at)), walks_(break_at_) {
    for (unsigned residue = 0; residue < break_at_; ++residue) {
      walking_[residue] = true;
      // The walk from column c first ends its line on the character of break_at - 1 - c.
      first_[residue] = static_cast<std::uint8_t>(residue);
    }
  }

  // More than one walk is left.
  bool many() const { return walks_ > 1; }

  // An LF (outside binary mode): every walk starts its line anew, as one.
  void start_line() {
    for (unsigned residue = 0; residue < break_at_; ++residue) walking_[residue] = false;
    walking_[before(at_)] = true;
    walks_ = 1;
  }

  // Over the bytes of bits `from` to `to` of `marks` (bit k of marks[i] for byte 8i + k, a whole
  // number of words of them readable), up to the escape after which the walks are one: returns
  // the bit after it, else `to`.
  std::size_t over(const unsigned char* marks, std::size_t from, std::size_t to) {
    std::size_t at = from;
    for (std::size_t word = from / 64; word * 64 < to && many(); ++word) {
      std::uint64_t escapes =
          words::in_memory_order(words::load(reinterpret_cast<const char*>(marks + word * 8)));
      if (word == from / 64) escapes &= ~std::uint64_t{0} << from % 64;
      if (to - word * 64 < 64) escapes &= ~(~std::uint64_t{0} << (to - word * 64));
      for (; escapes != 0 && many(); escapes &= escapes - 1) {
        const std::size_t bit = word * 64 + static_cast<std::size_t>(__builtin_ctzll(escapes));
        literals(bit - at);
        escape();
        at = bit + 1;
      }
    }
    if (many()) {
      literals(to - at);
      return to;
    }
    return at;
  }

  // Over `count` escapes in a row, up to the one after which the walks are one: returns how many
  // it passed. Once every walk has ended a line on one of them (each within as many escapes as a
  // line holds), the walks meet no more, each line holding that many, and each goes on as
  // after_forms() counts.
  std::size_t escapes(std::size_t count) {
    const auto aligning = std::min<std::size_t>(count, (break_at_ + 2) / 3);
    for (std::size_t k = 0; k < aligning; ++k) {
      escape();
      if (!many()) return k + 1;
    }
    const std::size_t rest = count - aligning;
    bool walking[max_width]{};
    std::uint8_t first[max_width]{};
    const auto at = static_cast<unsigned>((at_ + 3 * rest) % break_at_);
    for (unsigned residue = 0; residue < break_at_; ++residue) {
      if (!walking_[residue]) continue;
      const int column = after_forms(column_of(residue), rest, 3, static_cast<int>(break_at_));
      const unsigned short_of_break =
          column >= static_cast<int>(break_at_) ? 0u : static_cast<unsigned>(column);
      const unsigned next = at + break_at_ - 1 - short_of_break;
      const unsigned then = next >= break_at_ ? next - break_at_ : next;
      walking[then] = true;
      first[then] = first_[residue];
    }
    std::copy(std::begin(walking), std::end(walking), walking_);
    std::copy(std::begin(first), std::end(first), first_);
    at_ = at;
    return count;
  }

  // Over one byte of `size` characters (1 or 3).
  void form(int size) {
    if (size == 3) {
      escape();
    } else {
      literals(1);
    }
  }

  // The characters of the line of every walk now, where they are one.
  int column() const {
    unsigned residue = 0;
    while (!walking_[residue]) ++residue;
    return column_of(residue);
  }

  // Calls `put(start, column)` for every column a line may have at the start, up to break_at + 2,
  // with the characters of the line that its walk has now.
  template <class Put>
  void each_column(Put put) const {
    // The walks' columns at the start are cut into runs, one for each walk, in the order of
    // their residues, each run starting at the first column of the walk.
    int runs[max_width];
    unsigned walk = 0;
    for (unsigned residue = 0; residue < break_at_; ++residue) runs[residue] = -1;
    for (unsigned residue = 0; residue < break_at_; ++residue) {
      if (!walking_[residue]) continue;
      runs[first_[residue]] = static_cast<int>(residue);
      // The run that goes on past the last first residue, round to the first.
      if (first_[residue] >= first_[walk] || !walking_[walk]) walk = residue;
    }
    int residue_of[max_width];
    int current = static_cast<int>(walk);
    for (unsigned first = 0; first < break_at_; ++first) {
      if (runs[first] >= 0) current = runs[first];
      residue_of[first] = current;
    }
    for (unsigned start = 0; start < break_at_ + 3; ++start) {
      const unsigned short_of_break = start < break_at_ ? start : 0;
      const auto residue = static_cast<unsigned>(residue_of[break_at_ - 1 - short_of_break]);
      put(static_cast<int>(start), column_of(residue));
    }
  }

 private:
  unsigned after(unsigned residue) const { return residue + 1 == break_at_ ? 0 : residue + 1; }
  unsigned before(unsigned residue) const { return residue == 0 ? break_at_ - 1 : residue - 1; }

  // The characters of the line that the walk of `residue` has now, short of break_at.
  int column_of(unsigned residue) const {
    const unsigned column = at_ + break_at_ - 1 - residue;
    return static_cast<int>(column >= break_at_ ? column - break_at_ : column);
  }

  void literals(std::size_t count) {
    std::size_t at = at_ + count;
    at = at >= break_at_ ? at - break_at_ : at;
    if (at >= break_at_) at %= break_at_;
    at_ = static_cast<unsigned>(at);
  }

  void escape() {
    const unsigned first = at_, second = after(first), third = after(second);
    at_ = after(third);
    // Without a branch: whether an escape parts a walk's line follows no pattern.
    const bool on_first = walking_[first], on_second = walking_[second];
    const bool on_third = third != first && walking_[third];
    // The walks that meet keep the first column of the first of them.
    first_[third] = on_first ? first_[first] : on_second ? first_[second] : first_[third];
    walks_ -= static_cast<unsigned>(on_first) + static_cast<unsigned>(on_second) +
              static_cast<unsigned>(on_third) -
              static_cast<unsigned>(on_first || on_second || on_third);
    walking_[first] = false;
    walking_[second] = false;
    walking_[third] = on_first || on_second || on_third;
  }

  const unsigned break_at_;
  unsigned walks_;
  // The residue of the next character.
  unsigned at_ = 0;
  // The residues on which walks end their lines, and for each, the first of the columns (counted
  // as break_at - 1 - column, a residue at the start) whose walks have met on it.
  bool walking_[max_width]{};
  std::uint8_t first_[max_width]{};
};

}  // namespace
}  // namespace qpconv::detail
