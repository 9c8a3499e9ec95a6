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
// characters, the bytes taken (fewer where a soft line break cut them short, for the next chunk to
// start after it), and with `utf8` the soft line breaks it wrote (bit k: before byte k).
struct LinePiece {
  char* out;
  int column;
  unsigned taken;
  std::uint64_t breaks;
};

// With `utf8`: `piece`, the bytes at `src` up to `end` put by `method` from `out` on a line of
// `column` characters, unless one of its soft line breaks would part a sequence begun at `from` or
// after; then the line breaks before the sequence instead, and the next chunk starts at its lead
// (or, where the sequence began in the chunks before, this chunk is taken again on the new line).
template <bool crlf, class Method>
LinePiece break_before_sequences(const LinePiece& piece, const Method& method, const Groups& groups,
                                 char* out, std::uint64_t escapes, int column, const char* src,
                                 const char* from, int break_at, const LineMarks& marks) {
  for (std::uint64_t breaks = piece.breaks; breaks != 0; breaks &= breaks - 1) {
    const auto lane = static_cast<unsigned>(countr_zero(breaks));
    const std::size_t back = utf8::parted_before(src + lane, from, break_at);
    if (back == 0) continue;
    if (back > lane) {
      const std::size_t before = back - lane;
      return {break_before_sequence(out, src, before, marks), static_cast<int>(3 * before), 0, 0};
    }
    const auto lead = static_cast<unsigned>(lane - back);
    const LinePiece up_to_lead =
        method.template put<crlf, true>(groups, out, escapes, column, lead);
    return {marks.put_soft_break(up_to_lead.out), 0, lead, 0};
  }
  return piece;
}

// Kept apart from the other methods, whose loops it would otherwise crowd, with the rules'
// tables built here, as stores to the output may alias the caller's; `held` counts what the chunks
// taken held. Built for each line end, and keeping UTF-8 whole (`utf8`) or not.
template <bool crlf, bool utf8, class Method>
[[gnu::noinline]] void encode_chunk_by_chunk(Stream& at, int& line_j, bool& line_break_due,
                                             const EncodeRules& rules, const Method& method,
                                             Tally& held) {
  constexpr unsigned lanes = Vector::lanes;
  // A chunk writes at most a soft line break and a form of 3 bytes a byte, a line end, and
  // scratch.
  constexpr std::ptrdiff_t room = 6 * lanes + 2 + 32;
  // With `utf8`, whether a soft line break parts a sequence is read off up to two bytes after it.
  constexpr std::ptrdiff_t ahead = lanes + (utf8 ? 2 : 0);
  if (at.src_end - at.src < ahead || at.dst_end - at.dst < room) return;
  // Kept here, as stores to the output may alias the rules.
  const Tables tables(rules);
  const Method own = method;
  const LineMarks marks(rules);
  const bool binary = rules.binary, blanks_stop = rules.compact && !rules.binary;
  const int break_at = rules.break_at;
  // The line's pending soft line break is due where it has break_at characters or more, as the
  // encoder's `break_due` says.
  int column = line_j;
  const char* src = at.src;
  const char* const last_src = at.src_end - ahead;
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
    // A line left at a soft line break's column breaks before anything more is added to it
    // (before a sequence that the break would part); if it ends here instead, it just ends.
    if (first_end > 0) {
      if (utf8 && column >= break_at) {
        if (const std::size_t back = utf8::parted_before(src, at.src, break_at); back > 0) {
          dst = break_before_sequence(dst, src, back, marks);
          column = static_cast<int>(3 * back);
        }
      }
      dst = own.put_due_break(dst, column);
    }
    const Groups groups(bytes);
    const std::uint64_t line_escapes = chunk.escaped & below(first_end);
    // Lines that end within the chunk. If none can reach a soft line break, the chunk is built
    // whole.
    const std::uint64_t later = below(size) & ~below(first_end + 1) & ~chunk.line_ends;
    if (first_end < size && column + forms_size(line_escapes, first_end) < break_at &&
        !has_run(later, tables.escape_run)) {
      dst = groups.put<crlf>(dst, chunk.escaped & ~chunk.lfs, chunk.line_ends, size);
      const auto last_end = static_cast<unsigned>(63 - countl_zero(chunk.line_ends));
      const std::uint64_t last_line = below(size) & ~below(last_end + 1);
      column = popcount(last_line) + 2 * popcount(chunk.escaped & last_line);
      src += size;
      continue;
    }
    LinePiece piece = own.template put<crlf, utf8>(groups, dst, line_escapes, column, first_end);
    if (utf8 && piece.breaks != 0) {
      piece = break_before_sequences<crlf>(piece, own, groups, dst, line_escapes, column, src,
                                           at.src, break_at, marks);
    }
    dst = piece.out;
    column = piece.column;
    if (piece.taken == size) {
      src += size;
    } else if (piece.taken < first_end) {
      src += piece.taken;
    } else {
      dst = marks.put_line_end(dst);
      column = 0;
      src += countr_zero(chunk.lfs & ~below(first_end)) + 1;
    }
  }
  if (utf8) give_back_open(src, dst, column, at.src);
  line_j = column;
  // A break after the last byte taken is decided by the next byte.
  line_break_due = column >= break_at;
  at.src = src;
  at.dst = dst;
}

// Chunk by chunk, with the line end and the rule for UTF-8 that `rules` ask for.
template <class Method>
void encode_chunks(Stream& at, int& column, bool& break_due, const EncodeRules& rules,
                   const Method& method, Tally& held) {
  if (rules.lf) {
    if (rules.utf8) {
      encode_chunk_by_chunk<false, true>(at, column, break_due, rules, method, held);
    } else {
      encode_chunk_by_chunk<false, false>(at, column, break_due, rules, method, held);
    }
  } else if (rules.utf8) {
    encode_chunk_by_chunk<true, true>(at, column, break_due, rules, method, held);
  } else {
    encode_chunk_by_chunk<true, false>(at, column, break_due, rules, method, held);
  }
}

}  // namespace
}  // namespace qpconv::detail::simd
