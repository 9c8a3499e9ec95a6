#pragma once

// Inside the encoder's planned pass (encoder_skip.cpp): where the soft line breaks of a line fall
// over a stretch of bytes for every number of characters the line may have before it, worked out
// at once over the bytes' escapes as line_walk.hpp marks them.
//
// Each walk, from one column or from several whose walks have met, is a bit: bit i for the walk
// whose line ends next on the character i on from the next one. Over a unit of bytes a walk whose
// line ends on the first or second character of an escape's three ends it with the third, and
// walks that end theirs on the same character have met and go on as one. A unit is walked in a
// few operations, whatever the number of walks, as long as it ends each line once at most (lines
// of 48 characters or more for units of 16 bytes, 24 for 8, and byte by byte for narrower). In
// prose the walks are all one within a few tens of kilobytes, after which the one left is walked
// as any other; in text of a period (a byte and two blanks, over and over) they may never be.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec/line_walk.hpp"
#include "qpconv/options.hpp"

namespace qpconv::detail {
namespace {

class ColumnWalks {
 public:
  // The walks from every column a line may have, from 0 to break_at + 2, at a stretch's start: one
  // for each column short of break_at (a line of break_at or more breaks before the next form, as
  // one of none would), whose line ends next on the character break_at - 1 - column.
  explicit ColumnWalks(int break_at)
      : break_at_(static_cast<unsigned>(break_at)),
        walks_(break_at_),
        due_((Bits{1} << break_at_) - 1) {
    for (unsigned walk = 0; walk < walks_; ++walk) first_[walk] = static_cast<std::uint8_t>(walk);
  }

  // The bytes of a unit of over(), 0 for lines too narrow for one of 8.
  static std::size_t unit_bytes(int break_at) {
    return break_at >= 48 ? 16 : break_at >= 24 ? 8 : 0;
  }

  // More than one walk is left.
  bool many() const { return walks_ > 1; }

  // An LF (outside binary mode): every walk starts its line anew, as one.
  void start_line() {
    due_ = Bits{1} << (break_at_ - 1);
    walks_ = 1;
    start_ = 0;
    first_[0] = 0;
  }

  // Over a unit of 8 or 16 bytes whose escapes `marks` holds, a byte of marks for each 8: whether
  // the walks are one after it.
  bool over(const unsigned char* marks, std::size_t bytes) {
    const unsigned first = form_ends.characters[marks[0]];
    std::uint64_t ends = form_ends.ends[marks[0]] & low(first);
    unsigned characters = first;
    if (bytes == 16) {
      characters += form_ends.characters[marks[1]];
      ends |= (form_ends.ends[marks[1]] & low(characters - first)) << first;
    }
    step(ends, characters);
    return !many();
  }

  // Over one byte of `size` characters (1 or 3).
  void form(int size) { step(size == 3 ? 0b100 : 1, static_cast<unsigned>(size)); }

  // Over `count` escapes in a row after escapes enough for every walk to have ended a line on one
  // (as many as a line holds): the walks meet no more, each line holding that many, and each goes
  // on as after_forms() counts.
  void aligned_escapes(std::size_t count) {
    const auto break_at = static_cast<int>(break_at_);
    Bits due = 0;
    unsigned walk = 0, lowest_walk = 0, lowest_end = break_at_;
    for (Bits left = due_; left != 0; left &= left - 1, ++walk) {
      const int column = after_forms(break_at - 1 - lowest(left), count, 3, break_at);
      const auto next_end = static_cast<unsigned>(break_at - 1 - (column >= break_at ? 0 : column));
      due |= Bits{1} << next_end;
      if (next_end < lowest_end) {
        lowest_end = next_end;
        lowest_walk = walk;
      }
    }
    due_ = due;
    // The walks keep their order round the line: the one whose line ends first now is first.
    start_ = (start_ + lowest_walk) % walks_;
  }

  // The characters of the line of every walk now, where they are one.
  int column() const { return static_cast<int>(break_at_) - 1 - lowest(due_); }

  // Calls `put(start, column)` for every column a line may have at the start, up to break_at + 2,
  // with the characters of the line that its walk has now.
  template <class Put>
  void each_column(Put put) const {
    // The walks' first columns, counted as break_at - 1 - column, cut the columns into runs in
    // the walks' order, each run's walk that of its first.
    int end_of[max_width];
    for (unsigned first = 0; first < break_at_; ++first) end_of[first] = -1;
    unsigned walk = 0, last_first = 0;
    int last_end = 0;
    for (Bits left = due_; left != 0; left &= left - 1, ++walk) {
      const unsigned first = first_of(walk);
      end_of[first] = lowest(left);
      if (walk == 0 || first > last_first) {
        last_first = first;
        last_end = end_of[first];
      }
    }
    // The run that goes on past the last first column, round to the first.
    int end = last_end;
    int ends[max_width];
    for (unsigned first = 0; first < break_at_; ++first) {
      if (end_of[first] >= 0) end = end_of[first];
      ends[first] = end;
    }
    for (unsigned start = 0; start < break_at_ + 3; ++start) {
      const unsigned short_of_break = start < break_at_ ? start : 0;
      put(static_cast<int>(start),
          static_cast<int>(break_at_) - 1 - ends[break_at_ - 1 - short_of_break]);
    }
  }

 private:
  // (Wide enough for break_at bits and the two more that a line's end moves on.)
  __extension__ typedef unsigned __int128 Bits;

  static std::uint64_t low(unsigned bits) { return (std::uint64_t{1} << bits) - 1; }

  static int lowest(Bits bits) {
    const auto low_bits = static_cast<std::uint64_t>(bits);
    return low_bits != 0 ? __builtin_ctzll(low_bits)
                         : 64 + __builtin_ctzll(static_cast<std::uint64_t>(bits >> 64));
  }

  // The first column of the walk `walk` in the order of their bits.
  unsigned first_of(unsigned walk) const {
    const unsigned at = start_ + walk;
    return first_[at >= walks_ ? at - walks_ : at];
  }

  // Over `characters` whose forms end where `ends` has a bit. The walks whose lines end among
  // them go from the front of the walks' order to its back, ending their next lines break_at
  // characters on from where these end.
  void step(std::uint64_t ends, unsigned characters) {
    const std::uint64_t due = static_cast<std::uint64_t>(due_) & low(characters);
    const std::uint64_t parted = due & ~ends, second = ends >> 1;
    const std::uint64_t on_first = parted & ~second, on_second = parted & second;
    const std::uint64_t ended = (due & ends) | on_second << 1 | on_first << 2;
    due_ = due_ >> characters | (Bits{ended} << break_at_) >> characters;
    // Walks meet where two end their lines in one escape.
    if (((parted & due >> 1) | (on_first & due >> 2)) != 0) {
      meet(due, ends);
      return;
    }
    start_ += count_bits(due);
    if (start_ >= walks_) start_ -= walks_;
  }

  // Summed by multiplication, as no processor without a kernel is sure to count bits in one
  // instruction.
  static unsigned count_bits(std::uint64_t bits) {
    bits -= bits >> 1 & 0x5555555555555555;
    bits = (bits & 0x3333333333333333) + (bits >> 2 & 0x3333333333333333);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0f;
    return static_cast<unsigned>(bits * 0x0101010101010101 >> 56);
  }

  // The same where walks met: each that ended its line on the same character as the one before
  // joins it, which keeps its first column.
  void meet(std::uint64_t due, std::uint64_t ends) {
    std::uint8_t first[max_width];
    unsigned walks = 0;
    const unsigned passing = count_bits(due);
    for (unsigned walk = passing; walk < walks_; ++walk) {
      first[walks++] = static_cast<std::uint8_t>(first_of(walk));
    }
    unsigned walk = 0, before = ~0u;
    for (std::uint64_t left = due; left != 0; left &= left - 1, ++walk) {
      const auto at = static_cast<unsigned>(__builtin_ctzll(left));
      const unsigned end = (ends >> at & 1) != 0         ? at
                           : (ends >> (at + 1) & 1) != 0 ? at + 1
                                                         : at + 2;
      if (end != before) first[walks++] = static_cast<std::uint8_t>(first_of(walk));
      before = end;
    }
    std::copy(first, first + walks, first_);
    walks_ = walks;
    start_ = 0;
  }

  const unsigned break_at_;
  unsigned walks_;
  Bits due_;
  // For each walk, in the order of their bits from the one at `start_`, round: the first of the
  // columns whose walks have met in it, counted as break_at - 1 - column.
  std::uint8_t first_[max_width];
  unsigned start_ = 0;
};

}  // namespace
}  // namespace qpconv::detail
