#pragma once

#include <array>
#include <cstdint>

namespace codec {

// The line end written after each encoded line (encoder) or for each hard line break (decoder).
enum class LineEnd { crlf, lf };

// A set of byte values, 256 bits held in place.
class ByteSet {
 public:
  constexpr void add(char c) {
    const auto byte = static_cast<unsigned char>(c);
    words_[byte / 64] |= std::uint64_t{1} << (byte % 64);
  }
  constexpr bool contains(unsigned char c) const { return (words_[c / 64] >> (c % 64) & 1) != 0; }
  constexpr bool empty() const { return (words_[0] | words_[1] | words_[2] | words_[3]) == 0; }

 private:
  std::array<std::uint64_t, 4> words_{};
};

}  // namespace codec
