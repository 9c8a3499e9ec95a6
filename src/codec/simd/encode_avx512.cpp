/*
 * Builds the shared encoder kernel over 64-byte vectors; without `break_steps`, each block's tally
 * picks the next one's method.
 */
#include <immintrin.h>

#include "codec/simd/kernels.hpp"

#define VECTOR_BITS 512
#include "codec/simd/vectors.hpp"
// vectors.hpp comes first.
#include "codec/simd/encode.hpp"

void qpconv::detail::simd::encode_avx512(Stream& at, int& column, bool& break_due,
                                         const EncodeRules& rules) {
  encode_blocks(at, column, break_due, rules);
}
