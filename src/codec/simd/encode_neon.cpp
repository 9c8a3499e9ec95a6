/*
 * Builds the shared encoder for NEON: encode.hpp's code is written over Vector, which the NEON
 * header must define before it.
 */
#include <arm_neon.h>

#include "codec/simd/kernels.hpp"
#include "codec/simd/vectors_neon.hpp"
// vectors_neon.hpp comes first.
#include "codec/simd/encode.hpp"

void qpconv::detail::simd::encode_neon(Stream& at, int& column, bool& break_due,
                                       const EncodeRules& rules) {
  encode_blocks(at, column, break_due, rules);
}
