#pragma once

// Inside the decoder: the white space (spaces, tabs and CRs) that ends a stretch of input, which
// a line end after it drops, in runs of one byte repeated, as the decoder holds it. It may go on
// for the whole stretch (a file of blanks), so the loops go 64 bytes a step, each byte counted
// into a byte without a branch, which the compiler turns into vector instructions.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace qpconv::detail {
namespace {

// Tested without a branch, so that the loops below are vector instructions.
constexpr bool is_white_space(unsigned char c) { return (c == ' ') | (c == '\t') | (c == '\r'); }

constexpr std::size_t white_space_step = 64;

// Whether the 64 bytes from `p` are all white space.
inline bool all_white_space(const char* p) {
  unsigned char count = 0;
  for (std::size_t k = 0; k < white_space_step; ++k) {
    count = static_cast<unsigned char>(count + is_white_space(static_cast<unsigned char>(p[k])));
  }
  return count == white_space_step;
}

// Where the white space that ends `from` to `to` begins.
inline const char* white_space_start(const char* from, const char* to) {
  // Mostly there is none.
  if (to == from || !is_white_space(static_cast<unsigned char>(to[-1]))) return to;
  while (static_cast<std::size_t>(to - from) >= white_space_step &&
         all_white_space(to - white_space_step)) {
    to -= white_space_step;
  }
  while (to != from && is_white_space(static_cast<unsigned char>(to[-1]))) --to;
  return to;
}

// Where the white space that begins `from` to `to` ends: `to` if it goes on to there.
inline const char* white_space_end(const char* from, const char* to) {
  // Mostly it is short.
  for (const char* const near = from + std::min<std::ptrdiff_t>(to - from, 8); from != near;
       ++from) {
    if (!is_white_space(static_cast<unsigned char>(*from))) return from;
  }
  while (static_cast<std::size_t>(to - from) >= white_space_step && all_white_space(from)) {
    from += white_space_step;
  }
  while (from != to && is_white_space(static_cast<unsigned char>(*from))) ++from;
  return from;
}

// How many bytes of the 64 from `p` differ from the byte before each.
inline unsigned run_changes(const char* p) {
  const char* const before = p - 1;
  unsigned char changes = 0;
  for (std::size_t k = 0; k < white_space_step; ++k) {
    changes = static_cast<unsigned char>(changes + (p[k] != before[k]));
  }
  return changes;
}

// How many runs of one byte repeated `from` to `to` holds, not empty.
inline std::uint64_t runs_in(const char* from, const char* to) {
  std::uint64_t runs = 1;
  const char* p = from + 1;
  for (; static_cast<std::size_t>(to - p) >= white_space_step; p += white_space_step) {
    runs += run_changes(p);
  }
  for (; p != to; ++p) runs += *p != p[-1];
  return runs;
}

// Where the run after the first `runs` runs from `from` begins, `from` to `to` holding more.
inline const char* after_runs(const char* from, const char* to, std::uint64_t runs) {
  if (runs == 0) return from;
  // Run k + 1 begins where the bytes change for the k-th time.
  std::uint64_t changes = 0;
  const char* p = from + 1;
  for (; static_cast<std::size_t>(to - p) >= white_space_step; p += white_space_step) {
    const unsigned more = run_changes(p);
    if (changes + more >= runs) break;
    changes += more;
  }
  for (;; ++p) {
    if (*p != p[-1] && ++changes == runs) return p;
  }
}

}  // namespace
}  // namespace qpconv::detail
