#pragma once

// The decoder's kernel, written once over Vector (vectors.hpp) and built for each instruction set
// by its own file.
//
// A chunk is decoded whole: with loads one and two bytes further on, every '=' followed by two
// hexadecimal digits is decoded at once, and the lanes of the digits are dropped; so are the
// lanes of soft line breaks ("=" LF, "=" CR LF) and white space that ends a line (a run of
// spaces, tabs and CRs followed by LF). Every other byte, a '=' that stands for itself included,
// is kept as it is. The chunk is cut short only where what a byte is depends on bytes past it: a
// run of white space that goes on past the chunk, and a '=' followed by more white space than
// one byte before another (a soft line break, or not, according to what ends the white space).
//
// A strict decoder's kernel decodes only the chunks in which no fault can be, which it tells by
// a few more tests of the same vectors and the column of the line, and leaves the others to the
// plain path, which finds the faults. Its output is the same.

#include <cstdint>
#include <type_traits>

#include "codec/simd/kernels.hpp"
#include "codec/simd/lanes.hpp"

namespace qpconv::detail::simd {
namespace {

struct Digits {
  Vector values;  // 0 to 15 in the lanes of digits
  Lanes valid;
};

// Hexadecimal digits of either case, or uppercase only: what a strict decoder takes for an escape
// in a chunk it decodes, as one with a lowercase digit is a fault, and a chunk with a fault is
// left to the plain path.
template <bool upper_only>
Digits hex_digits(Vector bytes) {
  const Vector decimal = bytes - Vector::splat('0');
  const Vector letter =
      (upper_only ? bytes : bytes | Vector::splat(0x20)) - Vector::splat(upper_only ? 'A' : 'a');
  const Lanes is_decimal = decimal.at_most(9);
  const Vector values = Vector::select(is_decimal, decimal, letter + Vector::splat(10));
  return {values & Vector::splat(0x0f), is_decimal | letter.at_most(5)};
}

// Space, tab and CR: what a line's end drops (a blank, to the encoder, is a space or a tab).
std::uint64_t white_space(Vector bytes) {
  return (bytes.is(' ') | bytes.is('\t') | bytes.is('\r')).bits();
}

// The lanes of a chunk where a strict decoder may find a fault, seen with the two bytes after
// each: a byte that may not stand (space, tab, LF and a CR before LF may), a '=' that begins
// neither an escape (`escape_lanes`, with uppercase digits) nor a soft line break, and a space or
// tab before a line end. Kept in vector lanes, so that a clean chunk, most of any input, costs one
// test.
Lanes possible_faults(Vector bytes, Lanes equals, Lanes escape_lanes, Lanes line_ends,
                      Lanes next_ends_line) {
  const Lanes tab = bytes.is('\t');
  const Lanes bad_byte = (bytes - Vector::splat(' ')).above('~' - ' ').without(tab | line_ends);
  const Lanes bad_equals = equals.without(escape_lanes | next_ends_line);
  return bad_byte | bad_equals | ((bytes.is(' ') | tab) & next_ends_line);
}

// Where lines end in a chunk has no pattern to guess, so what follows is reckoned without a
// branch: a mispredicted one at every other chunk cost a strict kernel more than all its tests.

// The lane of the first of `ends`, or the number of lanes if there is none.
unsigned first_end(std::uint64_t ends) {
  if constexpr (Vector::lanes < 64) {
    return static_cast<unsigned>(countr_zero(ends | 1ull << Vector::lanes));
  }
  return static_cast<unsigned>(countr_zero(ends));
}

// The lanes after the last of `ends`, or the number of lanes if there is none.
unsigned lanes_after_last(std::uint64_t ends) {
  constexpr unsigned lanes = Vector::lanes;
  if constexpr (lanes < 64) {
    return static_cast<unsigned>(countl_zero(ends << 1 | 1)) + 1 - (64 - lanes);
  }
  return static_cast<unsigned>(countl_zero(ends));
}

// Whether the line that a chunk goes on with, `column` bytes long before it, ends within 76
// characters as far as the chunk shows: by the lane of its 77th byte, at one of `ends` (an LF, or
// a CR before LF). (A line that begins in the chunk is shorter than a chunk.)
bool line_fits(std::uint64_t column, std::uint64_t ends) { return column + first_end(ends) <= 76; }

// Moves `scan` on past a chunk in which no fault can be, with line `ends` (see line_fits): a line
// is counted from the lane after its end, a CR before LF or the LF.
void scan_past(CleanScan& scan, std::uint64_t ends) {
  scan.column = (ends == 0 ? scan.column : 0) + lanes_after_last(ends);
  scan.checked += Vector::lanes;
}

// Counts the spaces and tabs just before `scan.checked` once the kernel is done: back to `from`,
// where it began, and those before `from` with them if it reaches it.
void count_blanks(CleanScan& scan, const char* from) {
  const char* start = scan.checked;
  while (start != from && (start[-1] == ' ' || start[-1] == '\t')) --start;
  const auto run = static_cast<std::uint64_t>(scan.checked - start);
  scan.blanks = start == from ? scan.blanks + run : run;
}

// Packs the kept lanes of `bytes` at `out` with a CR before each kept LF. Where the input has a
// CR just before the LF, dropped as the end of a line, that CR is kept instead, so that most line
// ends take no branch; a CR is put in only before the others, which are few but where lines end
// in LF alone.
char* pack_with_crs(Vector bytes, char* out, std::uint64_t kept, std::uint64_t lfs,
                    std::uint64_t crs) {
  const std::uint64_t crs_before = lfs >> 1 & crs & ~kept;
  kept |= crs_before;
  for (lfs &= ~(crs_before << 1); lfs != 0; lfs &= lfs - 1) {
    const std::uint64_t before = kept & below(static_cast<unsigned>(countr_zero(lfs)));
    out += bytes.pack(out, before);
    *out++ = '\r';
    kept &= ~before;
  }
  return out + bytes.pack(out, kept);
}

// Lane masks with room for the two lanes after the last: a u64 for up to 32 lanes, else 128 bits.
__extension__ typedef unsigned __int128 Wide;
using Mask = std::conditional_t<(Vector::lanes < 64), std::uint64_t, Wide>;

// Built apart for a strict decoder, so that the decoder that is not pays nothing for it.
template <bool strict>
void decode_chunks(Stream& at, bool& line_open, const DecodeRules& rules) {
  constexpr unsigned lanes = Vector::lanes;
  constexpr unsigned lookahead = 2;
  constexpr std::uint64_t last_lane = 1ull << (lanes - 1);
  // A chunk writes at most a byte a lane, a CR before each LF with them, and scratch.
  const std::ptrdiff_t room = (rules.crlf ? 3 : 2) * lanes;
  if (at.src_end - at.src < lanes + lookahead || at.dst_end - at.dst < room) return;
  // Kept here while the kernel runs, so that stores to the output do not force it to memory.
  CleanScan scan = strict ? *rules.strict : CleanScan{};
  const char* src = at.src;
  const char* const last_src = at.src_end - lanes - lookahead;
  char* dst = at.dst;
  char* const last_dst = at.dst_end - room;
  // The lanes at the start of this chunk that escapes and breaks begun in the last one take. They
  // depend on the bytes alone, so one chunk need not wait for the work on the one before.
  std::uint64_t carried = 0;
  while (src <= last_src && dst <= last_dst) {
    const Vector bytes = Vector::load(src);
    const Vector next = Vector::load(src + 1);
    const Vector after_next = Vector::load(src + 2);
    const Digits high = hex_digits<strict>(next), low = hex_digits<strict>(after_next);
    const Lanes equals = bytes.is('=');
    const Lanes escape_lanes = equals & high.valid & low.valid;

    const Lanes next_is_lf = next.is('\n'), next_is_crlf = next.is('\r') & after_next.is('\n');
    const Lanes is_lf = bytes.is('\n');

    const std::uint64_t is_equals = equals.bits();
    const std::uint64_t next_lf = next_is_lf.bits();
    const std::uint64_t escapes = escape_lanes.bits();
    const std::uint64_t breaks_lf = is_equals & next_lf;
    const std::uint64_t next_crlf = next_is_crlf.bits();
    const std::uint64_t breaks_crlf = is_equals & next_crlf;
    const std::uint64_t white = white_space(bytes), next_white = white_space(next);
    // White space followed by more is rare outside the ends of lines, so the runs are traced
    // only when there are any, and a line ends here.
    const std::uint64_t before_lf = white & next_lf;
    const std::uint64_t ending_lines = (white & next_white) == 0 || before_lf == 0
                                           ? before_lf
                                           : back_through_runs(before_lf, white);
    // A run of white space that goes on past the chunk stops it where the run begins.
    const std::uint64_t run_goes_on = white & next_white & last_lane ? run_at_end(white) : 0;
    // A '=' followed by white space stops it, unless the white space is one byte and what comes
    // after that is neither white space nor LF: then the '=' and the white space stand.
    std::uint64_t equals_white = is_equals & next_white & ~breaks_crlf;
    if (equals_white != 0) equals_white &= white_space(after_next) | after_next.is('\n').bits();
    const std::uint64_t stops = equals_white | run_goes_on;
    // A stop cuts the chunk short; nothing begun before it runs past it.
    const auto size = stops == 0 ? lanes : static_cast<unsigned>(countr_zero(stops));
    const std::uint64_t inside = below(size);
    const std::uint64_t lf = is_lf.bits();
    if constexpr (strict) {
      // Only whole chunks without a possible fault; the plain path finds what the others hold.
      const Lanes line_ends = is_lf | (bytes.is('\r') & next_is_lf);
      const Lanes next_ends_line = next_is_lf | next_is_crlf;
      const std::uint64_t ends = line_ends.bits();
      const bool clean =
          !possible_faults(bytes, equals, escape_lanes, line_ends, next_ends_line).any();
      if (!((size == lanes) & clean & line_fits(scan.column, ends))) break;
      scan_past(scan, ends);
    }

    const Mask starts = escapes & inside, lf_breaks = breaks_lf & inside,
               crlf_breaks = breaks_crlf & inside;
    const Mask dropped = starts << 1 | starts << 2 | lf_breaks | lf_breaks << 1 | crlf_breaks |
                         crlf_breaks << 1 | crlf_breaks << 2 | (ending_lines & inside) | carried;
    // Each escape's '=' lane takes the byte it stands for.
    const Vector decoded = high.values.times16() | low.values;
    const Vector kept_bytes = Vector::select(escape_lanes, decoded, bytes);
    const std::uint64_t kept = ~static_cast<std::uint64_t>(dropped) & inside;
    if (rules.crlf) {
      dst = pack_with_crs(kept_bytes, dst, kept, lf & kept, bytes.is('\r').bits());
    } else {
      dst += kept_bytes.pack(dst, kept);
    }
    carried = static_cast<std::uint64_t>(dropped >> lanes);
    src += size;
    // The next chunk starts at a run of white space that cut this one short (a stop is that or a
    // '='); a '=' followed by white space, or a run longer than a chunk, is the plain path's.
    if (size < lanes && (size == 0 || *src == '=')) [[unlikely]]
      break;
  }
  if constexpr (strict) {
    count_blanks(scan, rules.strict->checked);
    *rules.strict = scan;
  }
  // Lanes carried past the last chunk are taken too: they stand for nothing more.
  src += popcount(carried);
  if (src != at.src) line_open = src[-1] != '\n';
  at.src = src;
  at.dst = dst;
}

void decode_chunks(Stream& at, bool& line_open, const DecodeRules& rules) {
  if (rules.strict != nullptr) return decode_chunks<true>(at, line_open, rules);
  decode_chunks<false>(at, line_open, rules);
}

}  // namespace
}  // namespace qpconv::detail::simd
