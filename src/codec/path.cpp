#include "codec/implementations.hpp"

namespace codec {

bool always() { return true; }

#if CODEC_X86_KERNELS
bool has_ssse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
}

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

bool has_avx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
#endif

Path fastest_path() {
  static const Path fastest = [] {
    Path found = Path::plain;
    for (const auto& row : implementations) {
      if (row.runs_here()) found = row.path;
    }
    return found;
  }();
  return fastest;
}

bool runs_here(Path path) {
  const Implementation* row = row_of(path);
  return row != nullptr && row->runs_here();
}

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
