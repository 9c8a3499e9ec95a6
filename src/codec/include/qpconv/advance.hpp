#pragma once

#include <cstddef>

namespace qpconv {

// How far one feed step got: bytes taken from the input and bytes put into the output.
struct Advance {
  std::size_t read = 0;
  std::size_t written = 0;
};

}  // namespace qpconv
