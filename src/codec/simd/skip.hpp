#pragma once

// The encoder's pass (encoder_skip.cpp) as a kernel: it marks which bytes are escaped, chunk by
// chunk, and walks the line over the marks (line_walk.hpp), built with this instruction set.
// Written once over Vector (vectors.hpp) and built for each instruction set by its own file.

#include <cstddef>
#include <cstdint>

#include "codec/line_walk.hpp"
#include "codec/simd/escapes.hpp"
#include "codec/simd/kernels.hpp"
#include "codec/simd/lanes.hpp"

namespace qpconv::detail::simd {
namespace {

// Marks the escapes of `bytes` bytes from `src`, a whole number of chunks, as walk_line asks.
std::size_t mark_escapes(const char* src, std::size_t bytes, unsigned char* marks,
                         const Literals& literals, bool binary) {
  constexpr unsigned lanes = Vector::lanes;
  // The chunks' LFs, gathered: the last is looked for only where there is one.
  Lanes lfs = Vector::splat(0).is('\n');
  for (std::size_t chunk = 0; chunk < bytes; chunk += lanes) {
    const Vector data = Vector::load(src + chunk);
    const std::uint64_t escaped = escapes(data, literals).bits();
    for (unsigned k = 0; k < lanes / 8; ++k) {
      marks[chunk / 8 + k] = static_cast<unsigned char>(escaped >> 8 * k);
    }
    lfs = lfs | data.is('\n');
  }
  if (binary || !lfs.any()) return 0;
  for (std::size_t chunk = bytes; chunk > 0;) {
    chunk -= lanes;
    if (const std::uint64_t found = Vector::load(src + chunk).is('\n').bits(); found != 0) {
      return chunk + 64 - static_cast<unsigned>(countl_zero(found));
    }
  }
  return 0;
}

int skip_line(const char* src, std::size_t bytes, int column, const EncodeRules& rules) {
  const Literals literals(rules);
  return walk_line(column, src, bytes, rules.break_at,
                   [&](const char* from, std::size_t size, unsigned char* marks) {
                     return mark_escapes(from, size, marks, literals, rules.binary);
                   });
}

std::size_t mark_line(const char* src, std::size_t bytes, unsigned char* marks,
                      const EncodeRules& rules) {
  return mark_escapes(src, bytes, marks, Literals(rules), rules.binary);
}

}  // namespace
}  // namespace qpconv::detail::simd
