#pragma once

// Which bytes of a chunk the encoder escapes, as its rules' table of literals says: for its
// kernels (encode.hpp) and its pass (skip.hpp). Written once over Vector (vectors.hpp).

#include "codec/simd/kernels.hpp"

namespace qpconv::detail::simd {
namespace {

// Bit k set at place k, for the high four bits of a byte below 0x80.
constexpr char high_bit_of[16] = {1, 2, 4, 8, 16, 32, 64, static_cast<char>(0x80)};

// The rules' literals as vectors.
struct Literals {
  explicit Literals(const EncodeRules& rules)
      : literal_rows(Vector::repeat16(rules.literal_rows)),
        high_bits(Vector::repeat16(high_bit_of)) {}

  Vector literal_rows;
  Vector high_bits;
};

// The bytes of a chunk that are escaped: all but those literal_rows has, and every byte from
// 0x80 (a shuffle makes zero of it).
Lanes escapes(Vector bytes, const Literals& literals) {
  const Vector row = bytes.looked_up_in(literals.literal_rows);
  return (row & bytes.high_nibbles().looked_up_in(literals.high_bits)).is(0);
}

}  // namespace
}  // namespace qpconv::detail::simd
