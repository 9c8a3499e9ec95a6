#pragma once

// The encoder's method for text where few bytes need escaping: each chunk's bytes are classed as
// escapes and line ends (encode_classes.hpp), and the chunk written as literal runs, each after an
// escape or a line end: a run copied one vector at a time, whatever its length, then the escape's
// 4-byte form or the line end. The cost is a few instructions an escape and a line, against the
// forms of every byte for the other methods. A run's soft line break falls where the line reaches
// the column; lines of 64 characters or more break once at most in a run, which is then written
// by the same two copies whether it breaks or not.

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

// Copies 64 bytes from `from` to `out`, a vector at a time.
[[gnu::always_inline]] inline void copy_64(char* out, const char* from) {
#pragma GCC unroll 4
  for (unsigned at = 0; at < 64; at += Vector::lanes) Vector::load(from + at).store(out + at);
}

// The output and the characters of a line, as far as it has got.
struct CopiedLine {
  char* out;
  int column;
};

// Writes the `size` literals at `from`, at most 64, on a line of `column` characters before them,
// with a soft line break before each that finds the line at its column; up to 64 bytes of scratch
// follow. Where lines break once at most in 64 bytes, always the same two copies: the literals
// whole, and again from the break on after it, whether it falls among them or (as scratch) not.
[[gnu::always_inline]] inline CopiedLine put_run(CopiedLine line, const char* from, unsigned size,
                                                 int break_at, bool one_break_at_most,
                                                 const LineMarks& marks) {
  const auto reach = static_cast<unsigned>(line.column < break_at ? break_at - line.column : 0);
  if (one_break_at_most) {
    const unsigned before = reach < size ? reach : size;
    copy_64(line.out, from);
    marks.put_soft_break(line.out + before);
    copy_64(line.out + before + marks.soft_break_size, from + before);
    const bool breaks = before < size;
    return {line.out + size + (breaks ? marks.soft_break_size : 0),
            breaks ? static_cast<int>(size - before) : line.column + static_cast<int>(size)};
  }
  for (unsigned piece = reach; size > piece; piece = static_cast<unsigned>(break_at)) {
    copy_run(line.out, from, piece);
    line = {marks.put_soft_break(line.out + piece), 0};
    from += piece;
    size -= piece;
  }
  copy_run(line.out, from, size);
  return {line.out + size, line.column + static_cast<int>(size)};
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
    const std::uint64_t kept = below(bytes.size);
    held.bytes += bytes.size;
    held.escapes += static_cast<unsigned>(popcount(bytes.escaped & kept));
    held.lfs += static_cast<unsigned>(popcount(bytes.lfs & kept));
    // The runs, each before an escape or a line end (LFs and CRs are among the escapes).
    unsigned from = 0;
    for (std::uint64_t events = bytes.escaped & kept; events != 0; events &= events - 1) {
      const auto event = static_cast<unsigned>(countr_zero(events));
      line = put_run(line, src + from, event - from, break_at, one_break_at_most, marks);
      from = event + 1;
      if ((bytes.line_ends >> event & 1) != 0) {
        // A line that ends here just ends, even at its soft line break's column; its CRs'
        // forms are nothing and its LF's the line end.
        const bool lf = (bytes.lfs >> event & 1) != 0;
        std::memcpy(line.out, marks.line_end, 4);
        line = {line.out + (lf ? marks.line_end_size : 0), 0};
        continue;
      }
      if (line.column >= break_at) {
        // A break before an escape may part a sequence (one before a literal, as in a run, not).
        const std::size_t back = utf8 ? utf8::parted_before(src + event, at.src, break_at) : 0;
        line.out = back > 0 ? break_before_sequence(line.out, src + event, back, marks)
                            : marks.put_soft_break(line.out);
        line.column = static_cast<int>(3 * back);
      }
      std::memcpy(line.out, escape_forms.of[static_cast<unsigned char>(src[event])], 4);
      line = {line.out + 3, line.column + 3};
    }
    line = put_run(line, src + from, bytes.size - from, break_at, one_break_at_most, marks);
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
