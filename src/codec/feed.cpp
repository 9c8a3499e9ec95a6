/*
 * Tests the processor's features on the first call and keeps the chosen path for later calls.
 */
#include "codec/feed.hpp"

namespace codec {

Path fastest_path() {
#if CODEC_SIMD
  static const Path fastest = [] {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("popcnt")) return Path::plain;
    // AVX2 without BMI2 falls through to the SSSE3 test.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) return Path::avx2;
    return __builtin_cpu_supports("ssse3") ? Path::ssse3 : Path::plain;
  }();
  return fastest;
#else
  return Path::plain;
#endif
}

}  // namespace codec
