#pragma once

// What the vector wrappers of every instruction set share (vectors.hpp for x86-64,
// vectors_neon.hpp for ARM): bit counts on lane masks and tables of byte shuffles.
//
// Everything here has internal linkage, so that no code built for one instruction set is shared
// with files built for another: the kernels count bits with the functions below, never with
// <bit>'s, whose copies built for one set the linker may pick for every file.

#include <cstddef>
#include <cstdint>

namespace qpconv::detail::simd {
namespace {

constexpr int popcount(std::uint64_t bits) { return __builtin_popcountll(bits); }
constexpr int countr_zero(std::uint64_t bits) { return bits == 0 ? 64 : __builtin_ctzll(bits); }
constexpr int countl_zero(std::uint64_t bits) { return bits == 0 ? 64 : __builtin_clzll(bits); }
constexpr int countl_one(std::uint64_t bits) { return countl_zero(~bits); }

// A table of byte shuffles, one for each of 256 cases, each `width` bytes, and the size of what
// each builds; past that size a shuffle holds 0x80, which builds a zero byte.
template <std::size_t width>
struct ShuffleTable {
  alignas(width) char shuffle[256][width];
  unsigned char size[256];
};

// The table whose shuffle for each case is the byte indices that `pieces(case, put)` puts, in
// order.
template <std::size_t width, class Pieces>
constexpr ShuffleTable<width> shuffle_table(Pieces pieces) {
  ShuffleTable<width> table{};
  for (unsigned index = 0; index < 256; ++index) {
    char* const shuffle = table.shuffle[index];
    unsigned at = 0;
    pieces(index, [&](char piece) { shuffle[at++] = piece; });
    table.size[index] = static_cast<unsigned char>(at);
    while (at < width) shuffle[at++] = static_cast<char>(0x80);
  }
  return table;
}

// For each set of kept lanes among eight (bit k set: lane k is kept), the shuffle that packs
// them to the front.
constexpr auto pack_shuffles = shuffle_table<8>([](unsigned kept, auto put) {
  for (char k = 0; k < 8; ++k) {
    if (kept >> k & 1) put(k);
  }
});

}  // namespace
}  // namespace qpconv::detail::simd
