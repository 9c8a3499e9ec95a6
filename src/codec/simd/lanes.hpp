#pragma once

// Work on lane masks (bit k for lane k of a chunk) that both kernels share; included after
// vectors.hpp.

#include <cstdint>

namespace qpconv::detail::simd {
namespace {

// The lanes below `lane`.
constexpr std::uint64_t below(unsigned lane) { return lane < 64 ? (1ull << lane) - 1 : ~0ull; }

// `marks`, and every lane of `members` from which a run of members leads to a mark.
constexpr std::uint64_t back_through_runs(std::uint64_t marks, std::uint64_t members) {
  for (unsigned step = 1; step < Vector::lanes; step *= 2) {
    marks |= marks >> step & members;
    members &= members >> step;
  }
  return marks;
}

// The lanes of the run of `members` that takes the last lane, if it does.
constexpr std::uint64_t run_at_end(std::uint64_t members) {
  constexpr unsigned lanes = Vector::lanes;
  const auto run = static_cast<unsigned>(countl_one(members | ~below(lanes))) - (64 - lanes);
  return below(lanes) & ~below(lanes - run);
}

}  // namespace
}  // namespace qpconv::detail::simd
