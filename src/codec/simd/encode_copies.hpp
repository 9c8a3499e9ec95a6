#pragma once

// The encoder's method for text where few bytes need escaping: each chunk's bytes are classed as
// escapes and line ends (encode_classes.hpp), and the literal runs between the escapes copied one
// vector at a time, whatever their length, each escape written after its run as a 4-byte form.
// The cost is a few instructions an escape and a line, against the forms of every byte for the
// other methods. Soft line breaks fall where the line's forms reach the column, found by halving
// over the chunk's escapes.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/simd/encode_classes.hpp"

namespace qpconv::detail::simd {
namespace {

// 64 bytes classed as the copies take them, each of their vectors by the same tests as a chunk
// (classify): whatever the vectors' width, a loop over the escapes of 64 bytes ends once.
ChunkClasses classify_64(const char* src, const Tables& tables, bool binary, bool blanks_stop) {
  constexpr unsigned lanes = Vector::lanes;
  std::uint64_t escaped = 0, lfs = 0, crs = 0, blank = 0;
#pragma GCC unroll 4
  for (unsigned at = 0; at < 64; at += lanes) {
    const Vector bytes = Vector::load(src + at);
    escaped |= (escapes(bytes, tables).bits() & below(lanes)) << at;
    if (!binary) {
      lfs |= bytes.is('\n').bits() << at;
      crs |= bytes.is('\r').bits() << at;
    }
    if (blanks_stop) blank |= blanks(bytes).bits() << at;
  }
  unsigned size = 64;
  std::uint64_t ending_crs = 0;
  if (crs != 0) {
    ending_crs = crs & lfs >> 1;
    std::uint64_t members = crs;
    for (unsigned step = 1; step < 64; step *= 2) {
      ending_crs |= ending_crs >> step & members;
      members &= members >> step;
    }
    // CRs that run to the end wait for what follows them.
    size = 64 - static_cast<unsigned>(countl_one(crs));
  }
  if (blanks_stop) {
    escaped |= blank & lfs >> 1;
    // The byte after the last is not known here.
    const std::uint64_t stops = blank & (crs >> 1 | 1ull << 63) & below(size);
    if (stops != 0) size = static_cast<unsigned>(countr_zero(stops));
  }
  return {escaped, lfs, (lfs | ending_crs) & below(size), size};
}

// Copies `size` bytes, at most 64, from `from` to `out`, a vector at a time, with up to a vector
// of scratch after them.
[[gnu::always_inline]] inline void copy_run(char* out, const char* from, unsigned size) {
  Vector::load(from).store(out);
  for (unsigned at = Vector::lanes; at < size; at += Vector::lanes) {
    Vector::load(from + at).store(out + at);
  }
}

// The output and the characters of a line, as far as it has got.
struct CopiedLine {
  char* out;
  int column;
};

// Writes the bytes from `from` to `to` of the 64 at `src`, all on one line of `column` characters
// before them, of which `escaped` (none outside them) are escaped, with a soft line break before
// each byte that finds the line at its column (with `utf8`, before a sequence it would part, begun
// at `first` or after); up to a vector of scratch follows.
[[gnu::always_inline]] inline CopiedLine put_line(CopiedLine line, const char* src, unsigned from,
                                                  unsigned to, std::uint64_t escaped, int break_at,
                                                  const LineMarks& marks, bool utf8,
                                                  const char* first) {
  char* out = line.out;
  int column = line.column;
  for (;;) {
    const unsigned escape = escaped == 0 ? to : static_cast<unsigned>(countr_zero(escaped));
    // A run that brings the line to its soft line break before its last byte (or that follows a
    // line left there) is cut there.
    for (int reach = column < break_at ? break_at - column : 0;
         static_cast<int>(escape - from) > reach; reach = break_at) {
      const auto piece = static_cast<unsigned>(reach);
      copy_run(out, src + from, piece);
      out = marks.put_soft_break(out + piece);
      from += piece;
      column = 0;
    }
    copy_run(out, src + from, escape - from);
    out += escape - from;
    column += static_cast<int>(escape - from);
    if (escape == to) return {out, column};
    if (column >= break_at) {
      // A break before an escape may part a sequence (one before a literal, as in a run, not).
      const std::size_t back = utf8 ? utf8::parted_before(src + escape, first, break_at) : 0;
      out = back > 0 ? break_before_sequence(out, src + escape, back, marks)
                     : marks.put_soft_break(out);
      column = static_cast<int>(3 * back);
    }
    std::memcpy(out, escape_forms.of[static_cast<unsigned char>(src[escape])], 4);
    out += 3;
    column += 3;
    from = escape + 1;
    escaped &= escaped - 1;
  }
}

// Kept apart from the other methods, whose loops it would otherwise crowd, with the rules'
// tables built here: stores to the output may alias the caller's.
[[gnu::noinline]] void encode_copies(Stream& at, int& line_j, bool& line_break_due,
                                     const EncodeRules& rules, Tally& held) {
  const Tables tables(rules);
  // 64 bytes write at most a form of 3 bytes a byte, a soft line break for every 20 of them (the
  // narrowest line this method takes) and a line end for each byte, and a vector of scratch.
  constexpr std::ptrdiff_t room = 6 * 64 + 64;
  // A literal run is read a whole vector at a time from any of the 64 bytes, up to 64 of them.
  constexpr std::ptrdiff_t reach = 64 + 64;
  if (at.src_end - at.src < reach || at.dst_end - at.dst < room) return;
  // Kept here, as stores to the output may alias the rules.
  const LineMarks marks(rules);
  const bool binary = rules.binary, blanks_stop = rules.compact && !rules.binary;
  const bool utf8 = rules.utf8;
  const int break_at = rules.break_at;
  // After a soft line break the line holds fewer than 64 characters.
  const bool one_break_at_most = break_at >= 64;
  CopiedLine line{at.dst, line_j};
  const char* src = at.src;
  const char* const last_src = at.src_end - reach;
  char* const last_dst = at.dst_end - room;
  while (src <= last_src && line.out <= last_dst) {
    const ChunkClasses bytes = classify_64(src, tables, binary, blanks_stop);
    if (bytes.size == 0) break;  // a run of CRs longer than 64 bytes, or a stop
    held.bytes += bytes.size;
    held.escapes += static_cast<unsigned>(popcount(bytes.escaped & below(bytes.size)));
    held.lfs += static_cast<unsigned>(popcount(bytes.lfs & below(bytes.size)));
    if (one_break_at_most && (bytes.escaped | bytes.line_ends) == 0 && bytes.size == 64) {
      // 64 literals on one line, which lines this wide break once at most: copied whole, and
      // again from the break on, after it, whether it falls among them or (as scratch) not.
      const int left = line.column < break_at ? break_at - line.column : 0;
      const auto before = static_cast<unsigned>(left < 64 ? left : 64);
      copy_run(line.out, src, 64);
      marks.put_soft_break(line.out + before);
      copy_run(line.out + before + marks.soft_break_size, src + before, 64 - before);
      const bool breaks = before < 64;
      line = {line.out + 64 + (breaks ? marks.soft_break_size : 0),
              breaks ? static_cast<int>(64 - before) : line.column + 64};
      src += 64;
      continue;
    }
    for (unsigned from = 0;;) {
      const unsigned end = first_from(bytes.line_ends, from, bytes.size);
      // A line that ends here just ends, even at its soft line break's column.
      if (end > from) {
        line = put_line(line, src, from, end, bytes.escaped & below(end) & ~below(from), break_at,
                        marks, utf8, at.src);
      }
      if (end == bytes.size) break;
      line = {marks.put_line_end(line.out), 0};
      from = first_from(bytes.lfs, end, bytes.size) + 1;
      if (from == bytes.size) break;
    }
    src += bytes.size;
  }
  if (utf8) give_back_open(src, line.out, line.column, at.src);
  line_j = line.column;
  // A break after the last byte taken is decided by the next byte.
  line_break_due = line.column >= break_at;
  at.src = src;
  at.dst = line.out;
}

}  // namespace
}  // namespace qpconv::detail::simd
