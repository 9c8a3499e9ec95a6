#pragma once

// How a fuzzer's input becomes a test: its first two bytes choose how the rest is fed (the size
// of the blocks and of the output buffer), and the rest is the codec's input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

struct FuzzInput {
  std::size_t block;
  std::size_t room;
  std::string_view text;
};

inline FuzzInput read_fuzz_input(const std::uint8_t* data, std::size_t size, std::size_t min_room) {
  if (size < 2) return {1, min_room, {}};
  return {std::size_t{data[0]} + 1,
          min_room + std::size_t{data[1]} * 64,
          {reinterpret_cast<const char*>(data + 2), size - 2}};
}

// Stops the fuzzer with `what`: a property did not hold.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}
