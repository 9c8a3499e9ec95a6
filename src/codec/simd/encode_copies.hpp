#pragma once

// The encoder's method for text where few bytes need escaping: each chunk's bytes are classed as
// escapes and line ends (encode_classes.hpp), and the literal runs between the escapes copied one
// vector at a time, whatever their length, each escape written after its run as a 4-byte form.
// The cost is a few instructions an escape and a line, against the forms of every byte for the
// other methods. Soft line breaks fall where the line's forms reach the column, found by halving
// over the chunk's escapes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/simd/encode_classes.hpp"

namespace codec::simd {
namespace {

// Each byte's form as an escape, and a fourth byte that what follows overwrites.
constexpr auto escape_forms = [] {
  std::array<std::array<char, 4>, 256> forms{};
  for (unsigned c = 0; c < 256; ++c) forms[c] = {'=', hex_digits[c >> 4], hex_digits[c & 15], 0};
  return forms;
}();

// Writes the bytes of the chunk at `src` from lane `from` to lane `to`, of which `escaped` (none
// outside them) are escaped, at `out`, with a vector of scratch after them.
[[gnu::always_inline]] inline char* put_copies(char* out, const char* src, unsigned from,
                                               unsigned to, std::uint64_t escaped) {
  for (; escaped != 0; escaped &= escaped - 1) {
    const auto escape = static_cast<unsigned>(countr_zero(escaped));
    Vector::load(src + from).store(out);
    out += escape - from;
    std::memcpy(out, escape_forms[static_cast<unsigned char>(src[escape])].data(), 4);
    out += 3;
    from = escape + 1;
  }
  Vector::load(src + from).store(out);
  return out + (to - from);
}

void encode_copies(Stream& at, int& line_j, bool& line_break_due, const EncodeRules& rules,
                   const Tables& tables) {
  constexpr unsigned lanes = Vector::lanes;
  // A chunk writes at most a form of 3 bytes a byte, a soft line break for every 20 of them (the
  // narrowest line this method takes) and a line end for each byte, and a vector of scratch.
  constexpr std::ptrdiff_t room = 6 * lanes + 2 * lanes;
  // A literal run is read as a whole vector from any lane of the chunk.
  if (at.src_end - at.src < 2 * lanes || at.dst_end - at.dst < room) return;
  // Kept here, as stores to the output may alias the rules.
  const LineMarks marks(rules);
  const bool binary = rules.binary, blanks_stop = rules.compact && !rules.binary;
  const int break_at = rules.break_at;
  int j = line_j;
  const char* src = at.src;
  const char* const last_src = at.src_end - 2 * lanes;
  char* dst = at.dst;
  char* const last_dst = at.dst_end - room;
  while (src <= last_src && dst <= last_dst) {
    const ChunkClasses chunk = classify(Vector::load(src), tables, binary, blanks_stop);
    if (chunk.size == 0) break;  // a run of CRs longer than the chunk, or a stop
    for (unsigned from = 0;;) {
      const unsigned end = first_from(chunk.line_ends, from, chunk.size);
      // A line left at a soft line break's column breaks before anything more is added to it; if
      // it ends here instead, it just ends.
      if (j >= break_at && end > from) {
        dst = marks.put_soft_break(dst);
        j = 0;
      }
      for (;;) {
        const std::uint64_t escaped = chunk.escaped & below(end) & ~below(from);
        const int size = j + forms_size(escaped >> from, end - from);
        const unsigned reaching =
            size < break_at ? end : from + first_reaching(escaped >> from, j, break_at);
        // The form that brings the line to its break is not its last: the break follows it.
        if (reaching + 1 >= end) {
          dst = put_copies(dst, src, from, end, escaped);
          j = size;
          break;
        }
        dst = put_copies(dst, src, from, reaching + 1, escaped & below(reaching + 1));
        dst = marks.put_soft_break(dst);
        j = 0;
        from = reaching + 1;
      }
      if (end == chunk.size) break;
      dst = marks.put_line_end(dst);
      j = 0;
      from = first_from(chunk.lfs, end, chunk.size) + 1;
      if (from == chunk.size) break;
    }
    src += chunk.size;
  }
  line_j = j;
  // A break after the last byte taken is decided by the next byte.
  line_break_due = j >= break_at;
  at.src = src;
  at.dst = dst;
}

}  // namespace
}  // namespace codec::simd
