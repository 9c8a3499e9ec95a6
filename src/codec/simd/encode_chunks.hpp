#pragma once

// Chunk by chunk, the frame of two of the encoder's methods: where lines are short
// (encode_lines.hpp) and where they are narrow (encode_steps.hpp). The bytes are classed as
// literals, escapes, LFs and CRs that end a line, and their forms built four bytes at a time, line
// ends and all (encode_groups.hpp). A chunk whose lines cannot reach a soft line break is built
// whole; otherwise its bytes up to the first line end continue the line, as the method places its
// soft line breaks, and the next chunk starts after that line end.

#include <cstddef>
#include <cstdint>

#include "codec/simd/encode_classes.hpp"
#include "codec/simd/encode_groups.hpp"

namespace qpconv::detail::simd {
namespace {

// Whether `lanes` holds a run of `run` set bits.
constexpr bool has_run(std::uint64_t lanes, unsigned run) {
  if (static_cast<unsigned>(popcount(lanes)) < run) return false;
  for (unsigned have = 1; have < run;) {
    const unsigned step = have < run - have ? have : run - have;
    lanes &= lanes >> step;
    have += step;
  }
  return lanes != 0;
}

// How far a method got with the bytes up to a chunk's first line end: the output, the line's
// characters, and the bytes taken (fewer where a soft line break cut them short, for the next
// chunk to start after it).
struct LinePiece {
  char* out;
  int j;
  unsigned taken;
};

// Kept apart from the other methods, whose loops it would otherwise crowd, with the rules'
// tables built here, as stores to the output may alias the caller's; `held` counts what the chunks
// taken held.
template <bool crlf, class Method>
[[gnu::noinline]] void encode_chunks(Stream& at, int& line_j, bool& line_break_due,
                                     const EncodeRules& rules, const Method& method, Tally& held) {
  constexpr unsigned lanes = Vector::lanes;
  // A chunk writes at most a soft line break and a form of 3 bytes a byte, a line end, and
  // scratch.
  constexpr std::ptrdiff_t room = 6 * lanes + 2 + 32;
  if (at.src_end - at.src < lanes || at.dst_end - at.dst < room) return;
  // Kept here, as stores to the output may alias the rules.
  const Tables tables(rules);
  const Method own = method;
  const LineMarks marks(rules);
  const bool binary = rules.binary, blanks_stop = rules.compact && !rules.binary;
  const int break_at = rules.break_at;
  // The line's pending soft line break is due where it has break_at characters or more, as the
  // encoder's `break_due` says.
  int j = line_j;
  const char* src = at.src;
  const char* const last_src = at.src_end - lanes;
  char* dst = at.dst;
  char* const last_dst = at.dst_end - room;
  while (src <= last_src && dst <= last_dst) {
    const Vector bytes = Vector::load(src);
    const ChunkClasses chunk = classify(bytes, tables, binary, blanks_stop);
    const unsigned size = chunk.size;
    const unsigned first_end = first_from(chunk.line_ends, 0, size);
    if (size == 0) break;  // a run of CRs longer than the chunk, or a stop
    if constexpr (Method::counts) {
      held.bytes += size;
      held.escapes += static_cast<unsigned>(popcount(chunk.escaped & below(size)));
      held.lfs += static_cast<unsigned>(popcount(chunk.lfs & below(size)));
    }
    // A line left at a soft line break's column breaks before anything more is added to it; if
    // it ends here instead, it just ends.
    if (first_end > 0) dst = own.put_due_break(dst, j);
    const Groups groups(bytes);
    const std::uint64_t line_escapes = chunk.escaped & below(first_end);
    // Lines that end within the chunk. If none can reach a soft line break, the chunk is built
    // whole.
    const std::uint64_t later = below(size) & ~below(first_end + 1) & ~chunk.line_ends;
    if (first_end < size && j + forms_size(line_escapes, first_end) < break_at &&
        !has_run(later, tables.escape_run)) {
      dst = groups.put<crlf>(dst, chunk.escaped & ~chunk.lfs, chunk.line_ends, size);
      const auto last_end = static_cast<unsigned>(63 - countl_zero(chunk.line_ends));
      const std::uint64_t last_line = below(size) & ~below(last_end + 1);
      j = popcount(last_line) + 2 * popcount(chunk.escaped & last_line);
      src += size;
      continue;
    }
    const LinePiece piece = own.template put<crlf>(groups, dst, line_escapes, j, first_end);
    dst = piece.out;
    j = piece.j;
    if (piece.taken == size) {
      src += size;
    } else if (piece.taken < first_end) {
      src += piece.taken;
    } else {
      dst = marks.put_line_end(dst);
      j = 0;
      src += countr_zero(chunk.lfs & ~below(first_end)) + 1;
    }
  }
  line_j = j;
  // A break after the last byte taken is decided by the next byte.
  line_break_due = j >= break_at;
  at.src = src;
  at.dst = dst;
}

}  // namespace
}  // namespace qpconv::detail::simd
