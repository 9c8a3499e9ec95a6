#pragma once

// Inside the encoder: where soft line breaks fall among eight bytes of a narrow line, for the plain
// path and the SIMD kernels alike.

#include <cstdint>

namespace qpconv::detail {

// For eight bytes of a line, given which of them are escaped and the line's characters before
// them: their classes as the kernels' shuffles of four bytes are indexed (bit k: byte k of the
// four is escaped; bit 4 + k: a soft line break comes before it), where the soft line breaks come,
// and the line's characters after them.
struct BreakStep {
  std::uint8_t first_four;
  std::uint8_t last_four;
  // Bit k: a soft line break comes before byte k.
  std::uint8_t breaks;
  std::uint8_t column_after;
};
static_assert(sizeof(BreakStep) == 4, "a step is read with one load");

// The table of steps for one width: entry width × e + column for the eight bytes' escapes e (bit k:
// byte k is escaped) on a line of `column` characters before them, 0 to width - 1 (at most the soft
// line break's column and an escape's two more).
const BreakStep* break_steps(int width);

}  // namespace qpconv::detail
