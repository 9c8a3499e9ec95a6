#pragma once

// Inside the codecs: the table of implementations, a row for each path this build has. Another
// instruction set is another row, with the kernel files that its wrapper of vectors.hpp builds.

#include <algorithm>
#include <array>
#include <cstddef>

#include "codec/cursor.hpp"
#include "codec/simd/kernels.hpp"
#include "qpconv/path.hpp"

namespace qpconv::detail {

struct Implementation {
  Path path;
  // Whether this processor has every instruction the kernels use.
  bool (*runs_here)();
  // Whether this processor encodes (decodes) faster on this row's path than on those of the rows
  // before it: each direction runs the last row that runs here and is preferred for it.
  bool (*encoder_preferred)();
  bool (*decoder_preferred)();
  // Null on the plain path, which has no kernels.
  simd::EncodeKernel* encode;
  simd::DecodeKernel* decode;
  // The encoder's pass: the escapes it walks over, marked by the kernel, and those marks alone.
  simd::SkipKernel* skip;
  simd::MarkKernel* mark;
};

bool always();
// What each file of kernels is compiled for (src/codec/CMakeLists.txt), asked of the processor.
bool has_ssse3();
bool has_avx2();
bool has_avx512();
// Whether the AVX-512 encoder beats the AVX2 one here: not on AMD's first processors with AVX-512
// (Zen 4, family 25), which run 512-bit operations as two halves; on those from Zen 5 (family 26)
// on, which run them whole, and on Intel's, it does.
inline constexpr unsigned zen5_family = 26;
bool avx512_encoder_preferred();

// Each instruction set's paths from the narrowest to the widest, each preferred to those before
// it but for the AVX-512 encoder on Zen 4. Measured on an AMD EPYC of the Zen 4 family (64 MiB of
// prose in memory): AVX-512 encoded in 20.9 ms against AVX2's 18.9, and decoded in 11.2 against
// 17.5. On one of the Zen 5 family (in memory, the two in turns), AVX-512 encodes prose in 0.82
// of AVX2's time, compact HTML and compact filler Latin in 0.88 to 0.89, filler Latin in the same
// time and HTML in 1.10 of it.
inline constexpr Implementation implementations[] = {
    {Path::plain, always, always, always, nullptr, nullptr, nullptr, nullptr},
#if CODEC_X86_KERNELS
    {Path::ssse3, has_ssse3, always, always, simd::encode_ssse3, simd::decode_ssse3,
     simd::skip_ssse3, simd::skip_ssse3},
    {Path::avx2, has_avx2, always, always, simd::encode_avx2, simd::decode_avx2, simd::skip_avx2,
     simd::skip_avx2},
    // The encoder's pass walks its lines over escapes marked 32 bytes at a time: AVX-512's
    // marks of 64 took longer, on the Zen 5 family (a binary encoding's pass over 64 MiB of
    // prose, 8.2 ms against 6.7).
    {Path::avx512, has_avx512, avx512_encoder_preferred, always, simd::encode_avx512,
     simd::decode_avx512, simd::skip_avx2, simd::skip_avx2},
#endif
#if CODEC_NEON_KERNELS
    // NEON is part of every aarch64 processor.
    {Path::neon, always, always, always, simd::encode_neon, simd::decode_neon, simd::skip_neon,
     simd::skip_neon},
#endif
};

// The rows by the value of their path, null for a path this build lacks: the codecs look their
// kernels up on every call into them.
inline constexpr std::size_t highest_path = [] {
  std::size_t highest = 0;
  for (const auto& row : implementations) {
    highest = std::max(highest, static_cast<std::size_t>(row.path));
  }
  return highest;
}();

inline constexpr auto rows_by_path = [] {
  std::array<const Implementation*, highest_path + 1> rows{};
  for (const auto& row : implementations) rows[static_cast<std::size_t>(row.path)] = &row;
  return rows;
}();

// The row of `path`, or null where this build lacks it.
constexpr const Implementation* row_of(Path path) {
  const auto value = static_cast<std::size_t>(path);
  return value <= highest_path ? rows_by_path[value] : nullptr;
}

// Where a kernel that ran from `from` to `to` is tried again: at once, unless it took fewer than
// 16 bytes, which leaves the next 256 to the plain path (on input that stops a kernel every few
// bytes, its start costs more than it saves).
inline const char* kernel_again(const char* from, const char* to) {
  return to - from < 16 ? to + 256 : to;
}

// Runs `kernel` from where `at` has got to, and moves `at` on to where it stopped.
template <class Kernel, class... State>
void run_kernel(Kernel* kernel, Cursor& at, State&... state) {
  simd::Stream stream{at.src, at.src_end, at.dst, at.dst_end};
  kernel(stream, state...);
  at.src = stream.src;
  at.dst = stream.dst;
}

}  // namespace qpconv::detail
