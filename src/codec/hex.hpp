#pragma once

// Inside the plain codecs: hexadecimal digits, as escapes write them and as decoders read them.

namespace qpconv::detail {

// Value 0 to 15 to its uppercase hexadecimal digit.
constexpr char O_to_H(unsigned val) {
  return static_cast<char>(val < 10 ? '0' + val : 'A' + val - 10);
}

constexpr bool is_upper_hex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}
constexpr bool is_lower_hex(unsigned char c) { return c >= 'a' && c <= 'f'; }
constexpr bool is_hex(unsigned char c) { return is_upper_hex(c) || is_lower_hex(c); }

// Hexadecimal digit, either case, to its value 0 to 15.
constexpr unsigned H_to_O(unsigned char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20u) - 'a' + 10;
}

}  // namespace qpconv::detail
