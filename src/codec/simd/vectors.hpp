#pragma once

// The handful of byte-vector operations the kernels are written in, for x86-64: included by an
// instruction set's kernel file, after <immintrin.h>, with VECTOR_BITS 128, 256 or 512. The
// kernels use no intrinsics of their own, so another instruction set is another variant of the
// types here (Lanes, Vector, Bytes16, Bytes32), as vectors_neon.hpp is for ARM, and nothing more.

#include <cstdint>

#include "codec/simd/portable.hpp"

namespace qpconv::detail::simd {
namespace {

#if VECTOR_BITS == 512
using Native = __m512i;
#define VEC(name) _mm512_##name
#define VEC_BITS(name) _mm512_##name##_si512
#elif VECTOR_BITS == 256
using Native = __m256i;
#define VEC(name) _mm256_##name
#define VEC_BITS(name) _mm256_##name##_si256
#else
using Native = __m128i;
#define VEC(name) _mm_##name
#define VEC_BITS(name) _mm_##name##_si128
#endif

// Which lanes of a vector passed a test: a mask register on AVX-512, a vector of all-ones lanes
// before it.
struct Lanes {
#if VECTOR_BITS == 512
  std::uint64_t bits() const { return k; }
  bool any() const { return k != 0; }
  Lanes operator|(Lanes o) const { return {k | o.k}; }
  Lanes operator&(Lanes o) const { return {k & o.k}; }
  Lanes without(Lanes o) const { return {static_cast<__mmask64>(k & ~o.k)}; }
  __mmask64 k;
#else
  std::uint64_t bits() const { return static_cast<std::uint32_t>(VEC(movemask_epi8)(v)); }
#if VECTOR_BITS == 256
  bool any() const { return _mm256_testz_si256(v, v) == 0; }
#else
  bool any() const { return bits() != 0; }  // SSSE3 has no test of a whole vector
#endif
  Lanes operator|(Lanes o) const { return {VEC_BITS(or)(v, o.v)}; }
  Lanes operator&(Lanes o) const { return {VEC_BITS(and)(v, o.v)}; }
  Lanes without(Lanes o) const { return {VEC_BITS(andnot)(o.v, v)}; }
  Native v;
#endif
};

// 16 bytes, as one 128-bit lane of a Vector holds them: what the shuffles of a table of 16-byte
// rows work on.
struct Bytes16 {
  // The 16 bytes at `at`, aligned to 16.
  static Bytes16 load_aligned(const char* at) {
    return {_mm_load_si128(reinterpret_cast<const __m128i*>(at))};
  }
  // Byte k is the byte of this that byte k of `picks` names, or zero where that is 0x80.
  Bytes16 shuffled(Bytes16 picks) const { return {_mm_shuffle_epi8(v, picks.v)}; }
  void store(char* at) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }

  __m128i v;
};

// 32 bytes shuffled out of 16: one shuffle from AVX2 on, two before it.
struct Bytes32 {
  // Byte k is the byte of `source` that byte k of the 32 at `picks` (aligned to 32) names, or zero
  // where that is 0x80.
  static Bytes32 shuffled(Bytes16 source, const char* picks) {
#if VECTOR_BITS == 128
    return {{source.shuffled(Bytes16::load_aligned(picks)).v,
             source.shuffled(Bytes16::load_aligned(picks + 16)).v}};
#else
    return {_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(source.v),
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(picks)))};
#endif
  }

  // Each zero byte turned into `c`.
  Bytes32 zeros_as(char c) const {
#if VECTOR_BITS == 128
    return {{zeros_as(v[0], c), zeros_as(v[1], c)}};
#else
    const __m256i zeros = _mm256_cmpeq_epi8(v, _mm256_setzero_si256());
    return {_mm256_or_si256(v, _mm256_and_si256(zeros, _mm256_set1_epi8(c)))};
#endif
  }

  void store(char* at) const {
#if VECTOR_BITS == 128
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), v[1]);
#else
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
#endif
  }

#if VECTOR_BITS == 128
  static __m128i zeros_as(__m128i half, char c) {
    const __m128i zeros = _mm_cmpeq_epi8(half, _mm_setzero_si128());
    return _mm_or_si128(half, _mm_and_si128(zeros, _mm_set1_epi8(c)));
  }

  __m128i v[2];
#else
  __m256i v;
#endif
};

struct Vector {
  static constexpr unsigned lanes = VECTOR_BITS / 8;

  static Vector load(const char* at) {
    return {VEC_BITS(loadu)(reinterpret_cast<const Native*>(at))};
  }
  static Vector splat(char c) { return {VEC(set1_epi8)(c)}; }
  static Vector splat4(std::uint32_t four) { return {VEC(set1_epi32)(static_cast<int>(four))}; }
  // The 16 bytes at `sixteen` in every 128-bit lane.
  static Vector repeat16(const char* sixteen) {
    const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen));
#if VECTOR_BITS == 512
    return {_mm512_broadcast_i32x4(lane)};
#elif VECTOR_BITS == 256
    return {_mm256_broadcastsi128_si256(lane)};
#else
    return {lane};
#endif
  }

  void store(char* at) const { VEC_BITS(storeu)(reinterpret_cast<Native*>(at), v); }

  // 128-bit lane `k`; `k` is a constant where this is inlined.
  [[gnu::always_inline]] Bytes16 lane(unsigned k) const {
#if VECTOR_BITS == 512
    switch (k) {
      case 0:
        return {_mm512_castsi512_si128(v)};
      case 1:
        return {_mm512_extracti32x4_epi32(v, 1)};
      case 2:
        return {_mm512_extracti32x4_epi32(v, 2)};
      default:
        return {_mm512_extracti32x4_epi32(v, 3)};
    }
#elif VECTOR_BITS == 256
    return {k == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1)};
#else
    (void)k;
    return {v};
#endif
  }

  // 32 bytes from 128-bit lane `k`: byte i is the byte of the lane that byte i of the 32 at
  // `picks` (aligned to 32) names, or `fill` where that is 0xc0. One two-table permute on
  // AVX-512, whose second table is `fill`; a shuffle, whose zeros become `fill`, before it.
  [[gnu::always_inline]] Bytes32 spread(unsigned k, const char* picks, char fill) const {
#if VECTOR_BITS == 512
    const __m256i lane_picks =
        _mm256_add_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(picks)),
                        _mm256_set1_epi8(static_cast<char>(16 * k)));
    return {_mm512_castsi512_si256(
        _mm512_permutex2var_epi8(v, _mm512_castsi256_si512(lane_picks), _mm512_set1_epi8(fill)))};
#else
    return Bytes32::shuffled(lane(k), picks).zeros_as(fill);
#endif
  }

  Vector operator&(Vector o) const { return {VEC_BITS(and)(v, o.v)}; }
  Vector operator|(Vector o) const { return {VEC_BITS(or)(v, o.v)}; }
  Vector operator+(Vector o) const { return {VEC(add_epi8)(v, o.v)}; }
  Vector operator-(Vector o) const { return {VEC(sub_epi8)(v, o.v)}; }
  // Each lane times 16, for lanes of at most 15.
  Vector times16() const { return {VEC(slli_epi16)(v, 4)}; }
  // Each lane's high four bits, 0 to 15.
  Vector high_nibbles() const { return Vector{VEC(srli_epi16)(v, 4)} & splat(0x0f); }
  // In each lane, of at most 15, the byte of `table`'s 128-bit lane that it picks.
  Vector looked_up_in(Vector table) const { return {VEC(shuffle_epi8)(table.v, v)}; }

  // Within each 128-bit lane, the bytes of the low (or high) halves of this vector and `o` taken
  // in turn.
  Vector low1_with(Vector o) const { return {VEC(unpacklo_epi8)(v, o.v)}; }
  Vector high1_with(Vector o) const { return {VEC(unpackhi_epi8)(v, o.v)}; }
  // Within each 128-bit lane, the 4-byte (or 8-byte) pieces of the low (or high) halves of this
  // vector and `o` taken in turn.
  Vector low4_with(Vector o) const { return {VEC(unpacklo_epi32)(v, o.v)}; }
  Vector high4_with(Vector o) const { return {VEC(unpackhi_epi32)(v, o.v)}; }
  Vector low8_with(Vector o) const { return {VEC(unpacklo_epi64)(v, o.v)}; }
  Vector high8_with(Vector o) const { return {VEC(unpackhi_epi64)(v, o.v)}; }

#if VECTOR_BITS == 512
  Lanes is(char c) const { return {_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c))}; }
  // Lanes that, unsigned, are at most `limit`.
  Lanes at_most(char limit) const { return {_mm512_cmple_epu8_mask(v, _mm512_set1_epi8(limit))}; }
  // Lanes that, unsigned, are above `limit`.
  Lanes above(char limit) const { return {_mm512_cmpgt_epu8_mask(v, _mm512_set1_epi8(limit))}; }
  // `a` in the lanes of `which`, `b` in the others.
  static Vector select(Lanes which, Vector a, Vector b) {
    return {_mm512_mask_blend_epi8(which.k, b.v, a.v)};
  }
#else
  Lanes is(char c) const { return {VEC(cmpeq_epi8)(v, VEC(set1_epi8)(c))}; }
  Lanes at_most(char limit) const {
    return {VEC(cmpeq_epi8)(VEC(min_epu8)(v, VEC(set1_epi8)(limit)), v)};
  }
  Lanes above(char limit) const {
    return {VEC(cmpeq_epi8)(VEC(max_epu8)(v, VEC(set1_epi8)(static_cast<char>(limit + 1))), v)};
  }
  static Vector select(Lanes which, Vector a, Vector b) {
    return {VEC_BITS(or)(VEC_BITS(and)(which.v, a.v), VEC_BITS(andnot)(which.v, b.v))};
  }
#endif

  // Writes the lanes marked in `kept` packed together, and up to a vector of scratch after them;
  // returns how many.
  unsigned pack(char* out, std::uint64_t kept) const;

  Native v;
};

#if VECTOR_BITS == 512
inline unsigned Vector::pack(char* out, std::uint64_t kept) const {
  _mm512_storeu_si512(reinterpret_cast<Native*>(out), _mm512_maskz_compress_epi8(kept, v));
  return static_cast<unsigned>(popcount(kept));
}
#else
// Packs the kept lanes among lanes 8 × piece to 8 × piece + 7 of `half`, a 16-byte vector.
inline unsigned pack_eight(char* out, __m128i half, unsigned piece, std::uint64_t kept) {
  const auto lanes = static_cast<unsigned>(kept >> (8 * piece) & 0xff);
  const __m128i shuffle =
      _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack_shuffles.shuffle[lanes])),
                   _mm_set1_epi8(static_cast<char>(8 * (piece % 2))));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(half, shuffle));
  return pack_shuffles.size[lanes];
}

inline unsigned Vector::pack(char* out, std::uint64_t kept) const {
#if VECTOR_BITS == 128
  const __m128i halves[1] = {v};
#else
  const __m128i halves[2] = {_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)};
#endif
  unsigned written = 0;
  for (unsigned piece = 0; piece < lanes / 8; ++piece) {
    written += pack_eight(out + written, halves[piece / 2], piece, kept);
  }
  return written;
}
#endif

#undef VEC
#undef VEC_BITS

}  // namespace
}  // namespace qpconv::detail::simd
