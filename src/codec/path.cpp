#include <cstddef>
#include <iterator>
#include <optional>

#include "codec/implementations.hpp"

#if CODEC_X86_KERNELS
#include <cpuid.h>
#endif

namespace codec {

bool always() { return true; }

#if CODEC_X86_KERNELS
// LZCNT, which __builtin_cpu_supports does not name in every compiler.
bool has_lzcnt() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
}

bool has_ssse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
}

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && has_lzcnt() && __builtin_cpu_supports("popcnt");
}

bool has_avx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && has_lzcnt() && __builtin_cpu_supports("popcnt");
}

bool avx512_encoder_preferred() {
  __builtin_cpu_init();
  return !__builtin_cpu_is("amd");
}
#endif

namespace {

// The path both directions run unless told otherwise, once force_path() has chosen one.
std::optional<Path> forced;

// The last row that runs here and whose `preferred` says so.
Path fastest(bool (*Implementation::*preferred)()) {
  Path found = Path::plain;
  for (const auto& row : implementations) {
    if (row.runs_here() && (row.*preferred)()) found = row.path;
  }
  return found;
}

}  // namespace

Path encoder_path() {
  static const Path fastest_here = fastest(&Implementation::encoder_preferred);
  return forced.value_or(fastest_here);
}

Path decoder_path() {
  static const Path fastest_here = fastest(&Implementation::decoder_preferred);
  return forced.value_or(fastest_here);
}

bool force_path(Path path) {
  if (!runs_here(path)) return false;
  forced = path;
  return true;
}

bool runs_here(Path path) {
  const Implementation* row = row_of(path);
  return row != nullptr && row->runs_here();
}

namespace {

// Each path's name as people know the instruction set, and as QPCONV_PATH takes it, in the order
// of Path.
struct Names {
  const char* name;
  const char* key;
};
constexpr Names names[] = {
    {"plain", "plain"},    {"SSSE3", "ssse3"}, {"AVX2", "avx2"},
    {"AVX-512", "avx512"}, {"NEON", "neon"},
};
static_assert(std::size(names) == static_cast<std::size_t>(Path::neon) + 1);

}  // namespace

const char* name(Path path) { return names[static_cast<std::size_t>(path)].name; }

const char* key(Path path) { return names[static_cast<std::size_t>(path)].key; }

}  // namespace codec
