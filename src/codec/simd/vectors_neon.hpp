#pragma once

// The byte-vector operations of vectors.hpp for ARM's NEON (Advanced SIMD), 16 lanes: included by
// the NEON kernel files, after <arm_neon.h>. Each operation gives what its x86-64 namesake gives
// wherever the kernels use it; where NEON has no such instruction, the comment says how it is
// built.

#include <cstdint>

#include "codec/simd/portable.hpp"

// The kernels read lanes of four and eight bytes as little-endian ones, as on x86-64.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "NEON kernels for little-endian ARM");

namespace qpconv::detail::simd {
namespace {

inline const std::uint8_t* bytes_at(const char* at) {
  return reinterpret_cast<const std::uint8_t*>(at);
}
inline std::uint8_t* bytes_at(char* at) { return reinterpret_cast<std::uint8_t*>(at); }

// Which lanes of a vector passed a test: a vector of all-ones lanes.
struct Lanes {
  // NEON has no movemask: lane k keeps bit k % 8 of its byte, and three pairwise additions sum
  // lanes 0 to 7 into byte 0 and lanes 8 to 15 into byte 1.
  std::uint64_t bits() const {
    constexpr std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t sums = vandq_u8(v, vld1q_u8(weights));
    for (int step = 0; step < 3; ++step) sums = vpaddq_u8(sums, sums);
    return vgetq_lane_u16(vreinterpretq_u16_u8(sums), 0);
  }
  bool any() const { return vmaxvq_u8(v) != 0; }
  Lanes operator|(Lanes o) const { return {vorrq_u8(v, o.v)}; }
  Lanes operator&(Lanes o) const { return {vandq_u8(v, o.v)}; }
  Lanes without(Lanes o) const { return {vbicq_u8(v, o.v)}; }
  uint8x16_t v;
};

// 16 bytes, as a vector holds them: what the shuffles of a table of 16-byte rows work on.
struct Bytes16 {
  // The 16 bytes at `at`, aligned to 16.
  static Bytes16 load_aligned(const char* at) { return {vld1q_u8(bytes_at(at))}; }
  // Byte k is the byte of this that byte k of `picks` names, or zero where that is 0x80: a table
  // look-up, which gives zero for any index past the table's 16 bytes.
  Bytes16 shuffled(Bytes16 picks) const { return {vqtbl1q_u8(v, picks.v)}; }
  void store(char* at) const { vst1q_u8(bytes_at(at), v); }

  uint8x16_t v;
};

// 32 bytes shuffled out of 16, by two look-ups.
struct Bytes32 {
  // Byte k is the byte of `source` that byte k of the 32 at `picks` (aligned to 32) names, or zero
  // where that is 0x80.
  static Bytes32 shuffled(Bytes16 source, const char* picks) {
    return {{source.shuffled(Bytes16::load_aligned(picks)).v,
             source.shuffled(Bytes16::load_aligned(picks + 16)).v}};
  }

  void store(char* at) const {
    vst1q_u8(bytes_at(at), v[0]);
    vst1q_u8(bytes_at(at + 16), v[1]);
  }

  uint8x16_t v[2];
};

struct Vector {
  static constexpr unsigned lanes = 16;

  static Vector load(const char* at) { return {vld1q_u8(bytes_at(at))}; }
  static Vector splat(char c) { return {vdupq_n_u8(static_cast<std::uint8_t>(c))}; }
  static Vector splat4(std::uint32_t four) { return from4(vdupq_n_u32(four)); }
  // The 16 bytes at `sixteen`: the vector is one 128-bit lane.
  static Vector repeat16(const char* sixteen) { return load(sixteen); }

  void store(char* at) const { vst1q_u8(bytes_at(at), v); }

  // 128-bit lane `k`, of which there is one.
  [[gnu::always_inline]] Bytes16 lane(unsigned k) const {
    (void)k;
    return {v};
  }

  // 32 bytes from the vector: byte i is the byte that byte i of the 32 at `picks` (aligned to 32)
  // names, or `fill` where that is 0xc0: two look-ups that leave `fill` for an index past the
  // table's 16 bytes.
  Bytes32 spread(unsigned k, const char* picks, char fill) const {
    (void)k;
    const uint8x16_t with = vdupq_n_u8(static_cast<std::uint8_t>(fill));
    return {{vqtbx1q_u8(with, v, vld1q_u8(bytes_at(picks))),
             vqtbx1q_u8(with, v, vld1q_u8(bytes_at(picks + 16)))}};
  }

  Vector operator&(Vector o) const { return {vandq_u8(v, o.v)}; }
  Vector operator|(Vector o) const { return {vorrq_u8(v, o.v)}; }
  Vector operator+(Vector o) const { return {vaddq_u8(v, o.v)}; }
  Vector operator-(Vector o) const { return {vsubq_u8(v, o.v)}; }
  // Each lane times 16, for lanes of at most 15.
  Vector times16() const { return {vshlq_n_u8(v, 4)}; }
  // Each lane's high four bits, 0 to 15.
  Vector high_nibbles() const { return {vshrq_n_u8(v, 4)}; }
  // In each lane, the byte of `table` that its low four bits pick, or 0 where its top bit is set,
  // as x86-64's byte shuffle does.
  Vector looked_up_in(Vector table) const {
    return {vqtbl1q_u8(table.v, vandq_u8(v, vdupq_n_u8(0x8f)))};
  }

  // The bytes of the low (or high) halves of this vector and `o` taken in turn.
  Vector low1_with(Vector o) const { return {vzip1q_u8(v, o.v)}; }
  Vector high1_with(Vector o) const { return {vzip2q_u8(v, o.v)}; }
  // The 4-byte (or 8-byte) pieces of the low (or high) halves of this vector and `o` taken in
  // turn.
  Vector low4_with(Vector o) const { return from4(vzip1q_u32(as4(v), as4(o.v))); }
  Vector high4_with(Vector o) const { return from4(vzip2q_u32(as4(v), as4(o.v))); }
  Vector low8_with(Vector o) const { return from8(vzip1q_u64(as8(v), as8(o.v))); }
  Vector high8_with(Vector o) const { return from8(vzip2q_u64(as8(v), as8(o.v))); }

  Lanes is(char c) const { return {vceqq_u8(v, splat(c).v)}; }
  // Lanes that, unsigned, are at most `limit`.
  Lanes at_most(char limit) const { return {vcleq_u8(v, splat(limit).v)}; }
  Lanes above(char limit) const { return {vcgtq_u8(v, splat(limit).v)}; }
  // `a` in the lanes of `which`, `b` in the others.
  static Vector select(Lanes which, Vector a, Vector b) { return {vbslq_u8(which.v, a.v, b.v)}; }

  // Writes the lanes marked in `kept` packed together, and up to a vector of scratch after them;
  // returns how many. Each half is packed by a look-up of eight bytes.
  unsigned pack(char* out, std::uint64_t kept) const {
    const auto low = static_cast<unsigned>(kept & 0xff),
               high = static_cast<unsigned>(kept >> 8 & 0xff);
    vst1_u8(bytes_at(out), vqtbl1_u8(v, vld1_u8(bytes_at(pack_shuffles.shuffle[low]))));
    out += pack_shuffles.size[low];
    // The high half's picks name lanes 8 to 15; 0x80 + 8 still names no lane.
    const uint8x8_t high_picks =
        vadd_u8(vld1_u8(bytes_at(pack_shuffles.shuffle[high])), vdup_n_u8(8));
    vst1_u8(bytes_at(out), vqtbl1_u8(v, high_picks));
    return pack_shuffles.size[low] + pack_shuffles.size[high];
  }

  // The same 16 bytes as 4-byte or 8-byte lanes, and back.
  static uint32x4_t as4(uint8x16_t bytes) { return vreinterpretq_u32_u8(bytes); }
  static uint64x2_t as8(uint8x16_t bytes) { return vreinterpretq_u64_u8(bytes); }
  static Vector from4(uint32x4_t pieces) { return {vreinterpretq_u8_u32(pieces)}; }
  static Vector from8(uint64x2_t pieces) { return {vreinterpretq_u8_u64(pieces)}; }

  uint8x16_t v;
};

}  // namespace
}  // namespace qpconv::detail::simd
