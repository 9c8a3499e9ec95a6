#pragma once

// Inside the plain codecs: eight bytes at a time in a 64-bit word, alike on either byte order.
// A test on a word marks each byte it holds for with the byte's high bit, and no carry crosses
// from one byte to the next, so that each mark is exact.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qpconv::detail::words {

inline constexpr std::uint64_t each_byte = 0x0101010101010101ull;
inline constexpr std::uint64_t high_bits = 0x8080808080808080ull;

inline std::uint64_t load(const char* from) {
  std::uint64_t word;
  std::memcpy(&word, from, sizeof word);
  return word;
}

// The bytes of `word` below `limit`, at most 0x80.
constexpr std::uint64_t below(std::uint64_t word, unsigned char limit) {
  const std::uint64_t low_bits = ~high_bits;
  return ~(((word & low_bits) + each_byte * static_cast<unsigned char>(0x80 - limit)) | word) &
         high_bits;
}

// The bytes of `word` that are `byte`.
constexpr std::uint64_t equal(std::uint64_t word, char byte) {
  return below(word ^ (each_byte * static_cast<unsigned char>(byte)), 1);
}

// `marks` with the first byte in memory lowest, whichever the processor's byte order.
constexpr std::uint64_t in_memory_order(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(marks);
  return marks;
}

// How many bytes come before the first of `marks`: eight if there is none.
constexpr int before_first(std::uint64_t marks) {
  return std::countr_zero(in_memory_order(marks)) / 8;
}

// How many bytes come after the last of `marks`: eight if there is none.
constexpr int after_last(std::uint64_t marks) {
  return std::countl_zero(in_memory_order(marks)) / 8;
}

// The marks of the first `bytes` bytes of a word, as they lie in memory.
constexpr std::uint64_t first(unsigned bytes) {
  return in_memory_order(bytes >= 8 ? high_bits : high_bits & ((1ull << 8 * bytes) - 1));
}

// Bit k set for byte k of a word, as it lies in memory, that `marks` has: gathered by one
// multiplication into the top byte.
constexpr unsigned mark_bits(std::uint64_t marks) {
  return static_cast<unsigned>((in_memory_order(marks) >> 7) * 0x0102040810204080ull >> 56);
}

// The high bit of each byte of `low7` (a word's bytes, their high bits clear) that is `c`: one
// operation fewer than equal, for bytes known to be below 0x80.
constexpr std::uint64_t low7_equal(std::uint64_t low7, unsigned char c) {
  return ~((low7 ^ each_byte * c) + each_byte * 0x7f) & high_bits;
}

// The spaces and tabs of a word, given as `low7` (the word without its high bits) and `ascii`
// (the marks of its bytes below 0x80).
constexpr std::uint64_t blank_marks(std::uint64_t low7, std::uint64_t ascii) {
  return (low7_equal(low7, ' ') | low7_equal(low7, '\t')) & ascii;
}

// The bytes of a word, given as `low7` and `ascii`, that stand for themselves by the rules for '!'
// to '~' (escaped printables aside), and those of `blanks`, which do in compact mode.
constexpr std::uint64_t literal_marks(std::uint64_t low7, std::uint64_t ascii,
                                      std::uint64_t blanks) {
  const std::uint64_t printables = (low7 + each_byte * (0x80 - '!')) & ~(low7 + each_byte) & ascii;
  return (printables & ~low7_equal(low7, '=')) | blanks;
}

// How many bytes `marks` has: summed by one multiplication into the top byte, as no processor
// without a kernel is sure to count bits in one instruction.
constexpr int count(std::uint64_t marks) {
  return static_cast<int>((marks >> 7) * each_byte >> 56);
}

// Where the run of `c` that ends at `to` begins, `from` at the earliest. A run may be all of the
// stretch (a file of spaces): whole pages of it are found by comparing each with itself a byte on
// (memcmp, which the C library runs in vector instructions), the rest a word at a time. For the
// passes, where CRs or white space may end a block whole.
inline const char* run_start(const char* from, const char* to, char c) {
  constexpr std::ptrdiff_t page = 4096;
  while (to - from >= page && to[-1] == c && std::memcmp(to - page, to - page + 1, page - 1) == 0) {
    to -= page;
  }
  const std::uint64_t run = each_byte * static_cast<unsigned char>(c);
  for (; to - from >= 8; to -= 8) {
    if (const std::uint64_t word = load(to - 8); word != run) {
      return to - after_last(~equal(word, c) & high_bits);
    }
  }
  while (to != from && to[-1] == c) --to;
  return to;
}

}  // namespace qpconv::detail::words
