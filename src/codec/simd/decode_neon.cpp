/*
 * Builds the shared decoder kernel over NEON vectors; a non-null `rules.strict` selects its strict
 * form.
 */
#include <arm_neon.h>

#include "codec/simd/kernels.hpp"
#include "codec/simd/vectors_neon.hpp"
// vectors_neon.hpp comes first.
#include "codec/simd/decode.hpp"

void qpconv::detail::simd::decode_neon(Stream& at, bool& line_open, const DecodeRules& rules) {
  decode_chunks(at, line_open, rules);
}
