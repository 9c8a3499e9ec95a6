/*
 * Builds the shared decoder kernel over 16-byte vectors, whose lane masks and carries fit 64 bits.
 */
#include <immintrin.h>

#include "codec/simd/kernels.hpp"

#define VECTOR_BITS 128
#include "codec/simd/vectors.hpp"
// vectors.hpp comes first.
#include "codec/simd/decode.hpp"

void qpconv::detail::simd::decode_ssse3(Stream& at, bool& line_open, const DecodeRules& rules) {
  decode_chunks(at, line_open, rules);
}
