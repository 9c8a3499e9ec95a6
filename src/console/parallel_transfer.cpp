#include "console/parallel_transfer.hpp"

#include <sched.h>

namespace console {
namespace {

// Measured (bench/run): on 15 processors with AVX2, 8 workers convert a 512 MiB file in about the
// time dd takes to read it, nearly twice as fast as 4; 6 and 12 were slower than 8.
constexpr unsigned best_workers = 8;
// Below this the threads cost more than they save.
constexpr std::uint64_t smallest_shared = std::uint64_t{8} << 20;

constexpr std::size_t largest_block = std::size_t{1} << 20;
// Blocks are a whole number of these, so that reads go by whole pages.
constexpr std::size_t block_unit = std::size_t{64} << 10;

}  // namespace

unsigned usable_processors() {
  cpu_set_t usable;
  if (::sched_getaffinity(0, sizeof usable, &usable) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&usable)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned default_workers(std::uint64_t size) {
  if (size < smallest_shared) return 1;
  return std::min(best_workers, usable_processors());
}

BlockSizes block_sizes(unsigned workers, unsigned growth) {
  // An output buffer `growth` times its block holds the conversion of most text whole, so that a
  // worker seldom waits for its turn before its block is converted.
  const std::size_t share = workers_memory / std::max(workers, 1u) / (1 + growth);
  const std::size_t in = std::clamp(share / block_unit * block_unit, block_unit, largest_block);
  return {in, growth * in};
}

}  // namespace console
