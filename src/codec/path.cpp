#include "codec/path.hpp"

namespace codec {

Path fastest_path() {
#if CODEC_SIMD
  static const Path fastest = [] {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("popcnt")) return Path::plain;
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi2")) {
      return __builtin_cpu_supports("ssse3") ? Path::ssse3 : Path::plain;
    }
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vbmi2");
    return avx512 ? Path::avx512 : Path::avx2;
  }();
  return fastest;
#else
  return Path::plain;
#endif
}

bool runs_here(Path path) { return path <= fastest_path(); }

Path runnable(Path path) { return runs_here(path) ? path : fastest_path(); }

const char* name(Path path) {
  switch (path) {
    case Path::plain:
      return "plain";
    case Path::ssse3:
      return "SSSE3";
    case Path::avx2:
      return "AVX2";
    case Path::avx512:
      return "AVX-512";
  }
  return "unknown";
}

}  // namespace codec
