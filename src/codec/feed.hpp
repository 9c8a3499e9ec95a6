#pragma once

#include <cstddef>
#include <span>

namespace codec {

// How a codec runs: the plain byte-by-byte path defines the output; the SIMD paths of x86-64 give
// the same output 16 bytes at a time (SSSE3 and POPCNT), 32 (AVX2 and BMI2) or 64 (AVX-512 BW and
// VBMI2). Each path needs what the ones before it need.
enum class Path { plain, ssse3, avx2, avx512 };

// The fastest path this processor runs, found once.
Path fastest_path();

// What one feed step used: bytes taken from the input and bytes put into the output.
struct Progress {
  std::size_t read = 0;
  std::size_t written = 0;
};

// The read and write positions of one feed call over a caller's input and output.
class Cursor {
 public:
  Cursor(std::span<const char> in, std::span<char> out)
      : src(in.data()),
        src_end(in.data() + in.size()),
        dst(out.data()),
        dst_end(out.data() + out.size()),
        in_(in.data()),
        out_(out.data()) {}

  // Input is left and the output has room for `size` more bytes.
  bool can_take(std::size_t size) const {
    return src != src_end && static_cast<std::size_t>(dst_end - dst) >= size;
  }

  Progress progress() const {
    return {static_cast<std::size_t>(src - in_), static_cast<std::size_t>(dst - out_)};
  }

  const char* src;
  const char* const src_end;
  char* dst;
  char* const dst_end;

 private:
  const char* const in_;
  char* const out_;
};

}  // namespace codec
