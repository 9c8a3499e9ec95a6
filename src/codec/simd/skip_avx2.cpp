/*
 * Instantiates the shared escape-marking and line-walking code with 32-byte vectors, so each
 * 64-byte stretch takes two chunks.
 */
#include <immintrin.h>

#include "codec/simd/kernels.hpp"

// Must precede vectors.hpp: undefined, it would count as 0 there and select 128-bit vectors.
#define VECTOR_BITS 256
#include "codec/simd/vectors.hpp"
// vectors.hpp comes first.
#include "codec/simd/skip.hpp"

int qpconv::detail::simd::skip_avx2(const char* src, std::size_t bytes, int column,
                                    const EncodeRules& rules) {
  return skip_line(src, bytes, column, rules);
}

std::size_t qpconv::detail::simd::skip_avx2(const char* src, std::size_t bytes,
                                            unsigned char* marks, const EncodeRules& rules) {
  return mark_line(src, bytes, marks, rules);
}
