#pragma once

// The encoder's kernel, written once over Vector (vectors.hpp) and built for each instruction set
// by its own file: each block of text goes by the method that suits it (encode_method.hpp), one
// file each.
//
// The options change the tests, not the shape: which bytes are escaped is looked up in a table
// the encoder builds from them, the soft line break's column is a value, in binary mode no byte
// ends a line, and in compact mode a blank before a line end is escaped, seen from the byte
// after it; a blank whose byte after it is a CR or not yet known stops the kernel there, for the
// plain path to decide.

#include <cstdint>

#include "codec/encode_method.hpp"
#include "codec/simd/encode_classes.hpp"
#include "codec/simd/encode_copies.hpp"
#include "codec/simd/encode_lines.hpp"
#include "codec/simd/encode_steps.hpp"
#include "codec/simd/encode_two_passes.hpp"

namespace qpconv::detail::simd {
namespace {

// What the first `bytes` bytes from `src`, a whole number of chunks, hold.
Tally tally_of(const char* src, unsigned bytes, const Tables& tables, bool binary) {
  unsigned escaped = 0, lfs = 0;
  for (unsigned chunk = 0; chunk < bytes; chunk += Vector::lanes) {
    const Vector data = Vector::load(src + chunk);
    escaped += static_cast<unsigned>(popcount(escapes(data, tables).bits()));
    lfs += static_cast<unsigned>(popcount(data.is('\n').bits()));
  }
  return {bytes, escaped, binary ? 0 : lfs};
}

void encode_blocks(Stream& at, int& column, bool& break_due, const EncodeRules& rules) {
  if (rules.break_steps != nullptr) {
    encode_steps(at, column, break_due, rules);
    return;
  }
  const Tables tables(rules);
  BlockForms forms;
  const auto input = static_cast<std::size_t>(at.src_end - at.src);
  const auto sample = static_cast<unsigned>((input < method_sample ? input : method_sample) /
                                            Vector::lanes * Vector::lanes);
  Method method = method_for(tally_of(at.src, sample, tables, rules.binary));
  for (;;) {
    const auto left = static_cast<std::size_t>(at.src_end - at.src);
    const auto bytes =
        static_cast<unsigned>((left < method_block ? left : method_block) / Vector::lanes) *
        Vector::lanes;
    if (bytes == 0) return;
    // The methods read up to 128 bytes past those they take.
    const std::size_t reach = left < bytes + 128 ? left : bytes + 128;
    Stream block{at.src, at.src + reach, at.dst, at.dst_end};
    Tally held{};
    switch (method) {
      case Method::copies:
        encode_copies(block, column, break_due, rules, held);
        break;
      case Method::lines:
        encode_lines(block, column, break_due, rules, held);
        break;
      case Method::forms:
        encode_two_passes(block, column, break_due, rules, tables, forms, held);
        break;
    }
    // A method that takes nothing may still have written the soft line break that was due.
    const bool took = block.src != at.src;
    at.src = block.src;
    at.dst = block.dst;
    if (!took) return;
    method = method_for(held);
  }
}

}  // namespace
}  // namespace qpconv::detail::simd
