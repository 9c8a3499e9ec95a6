#include "codec/implementations.hpp"

namespace codec {
namespace {

bool always() { return true; }

#if CODEC_X86_KERNELS
// What each file of kernels is compiled for (src/codec/CMakeLists.txt), asked of the processor.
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

// From the least preferred to the most: the last row this processor runs is the fastest path.
constexpr Implementation implementations[] = {
    {Path::plain, always, nullptr, nullptr},
#if CODEC_X86_KERNELS
    {Path::ssse3, has_ssse3, simd::encode_ssse3, simd::decode_ssse3},
    {Path::avx2, has_avx2, simd::encode_avx2, simd::decode_avx2},
    {Path::avx512, has_avx512, simd::encode_avx512, simd::decode_avx512},
#endif
};

const Implementation* row_of(Path path) {
  for (const auto& row : implementations) {
    if (row.path == path) return &row;
  }
  return nullptr;
}

}  // namespace

const Implementation& implementation(Path path) { return *row_of(path); }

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
