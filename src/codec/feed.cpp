#include "codec/feed.hpp"

#include "codec/simd.hpp"

namespace codec {

Path fastest_path() {
#if CODEC_SIMD
  static const bool simd = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
  return simd ? Path::simd : Path::plain;
#else
  return Path::plain;
#endif
}

}  // namespace codec
