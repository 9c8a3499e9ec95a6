/*
 * Builds the shared decoder kernel over 64-byte vectors; input shorter than 66 bytes is left
 * untouched.
 */
#include <immintrin.h>

#include "codec/simd/kernels.hpp"

#define VECTOR_BITS 512
#include "codec/simd/vectors.hpp"
// vectors.hpp comes first.
#include "codec/simd/decode.hpp"

void qpconv::detail::simd::decode_avx512(Stream& at, bool& line_open, const DecodeRules& rules) {
  decode_chunks(at, line_open, rules);
}
