#pragma once

// The SIMD paths are built for x86-64 with GCC or Clang, in functions compiled for SSSE3 and
// POPCNT; fastest_path() picks them only on a processor that has both. A kernel is one function
// (CODEC_SIMD_KERNEL) whose helpers (CODEC_SIMD_TARGET) are inlined into it, so that its vectors
// and its copy of the state stay in registers.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define CODEC_SIMD 1
#define CODEC_SIMD_TARGET __attribute__((target("ssse3,popcnt"), always_inline)) inline
#define CODEC_SIMD_KERNEL __attribute__((target("ssse3,popcnt")))
#else
#define CODEC_SIMD 0
#endif
