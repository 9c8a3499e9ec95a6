#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "qpconv/export.h"

namespace qpconv {

// The line end written after each encoded line (encoder) or for each hard line break (decoder).
enum class LineEnd { crlf, lf };

// The widths an encoded line may be given.
inline constexpr int min_width = 4;
inline constexpr int max_width = 76;

// A set of byte values, 256 bits held in place.
class ByteSet {
 public:
  constexpr void add(char c) {
    const auto byte = static_cast<unsigned char>(c);
    words_[byte / 64] |= std::uint64_t{1} << (byte % 64);
  }
  constexpr bool contains(unsigned char c) const { return (words_[c / 64] >> (c % 64) & 1) != 0; }
  constexpr bool empty() const { return (words_[0] | words_[1] | words_[2] | words_[3]) == 0; }
  constexpr bool operator==(const ByteSet&) const = default;

 private:
  std::array<std::uint64_t, 4> words_{};
};

// Room for later options at the end of each options struct, all zero: a later 1.x release gives
// its words meanings in turn, each option's zero the behaviour before it, so that the struct
// keeps its size and a program built against an earlier release gets the same output. A codec
// refuses options whose reserved words are not zero, as an earlier library does a later option.
using Reserved = std::array<std::uint64_t, 4>;

// Thrown by a codec given options it cannot take (a width out of range, a line end that is none),
// saying what is wrong: options are never taken as the nearest they might have meant.
class QPCONV_API OptionsError : public std::invalid_argument {
 public:
  explicit OptionsError(const std::string& what);
  ~OptionsError() override;
};

}  // namespace qpconv
