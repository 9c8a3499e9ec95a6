#pragma once

#include <cstddef>

namespace codec {

// What one feed step used: bytes taken from the input and bytes put into the output.
struct Progress {
  std::size_t read = 0;
  std::size_t written = 0;
};

}  // namespace codec
