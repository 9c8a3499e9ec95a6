#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#include "codec/implementations.hpp"

#if CODEC_X86_KERNELS
#include <cpuid.h>
#endif

namespace qpconv {
namespace detail {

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
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && has_lzcnt() &&
         __builtin_cpu_supports("popcnt");
}

// The processor's family as AMD and Intel number it: the base family, and the extended family
// added where the base is 15.
unsigned family() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;
  const unsigned base = eax >> 8 & 0xf;
  return base == 0xf ? base + (eax >> 20 & 0xff) : base;
}

bool avx512_encoder_preferred() {
  __builtin_cpu_init();
  return !__builtin_cpu_is("amd") || family() >= zen5_family;
}
#endif

}  // namespace detail

namespace {

using detail::Implementation;

// The path both directions run unless told otherwise, once force_path() has chosen one, as its
// number (-1 before): read by every codec made, on whatever thread.
std::atomic<int> forced{-1};

std::optional<Path> forced_path() {
  const int path = forced.load(std::memory_order_relaxed);
  if (path < 0) return std::nullopt;
  return static_cast<Path>(path);
}

// The last row that runs here and whose `preferred` says so.
Path fastest(bool (*Implementation::*preferred)()) {
  Path found = Path::plain;
  for (const auto& row : detail::implementations) {
    if (row.runs_here() && (row.*preferred)()) found = row.path;
  }
  return found;
}

// QPCONV_PATH as the process was started with it, read once: the path it names where this
// processor runs it, or else the value, ignored.
struct Setting {
  std::optional<Path> path;
  std::optional<std::string> ignored;
};

const Setting& environment_setting() {
  static const Setting setting = []() -> Setting {
    const char* value = std::getenv("QPCONV_PATH");
    if (value == nullptr || *value == '\0') return {};
    const auto path = path_named(value);
    if (path && runs_here(*path)) return {path, std::nullopt};
    return {std::nullopt, value};
  }();
  return setting;
}

// The path a direction runs unless told otherwise, found once.
Path chosen(bool (*Implementation::*preferred)()) {
  return environment_setting().path.value_or(fastest(preferred));
}

char lowercase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_but_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lowercase(x) == lowercase(y); });
}

}  // namespace

Path encoder_path() {
  static const Path here = chosen(&Implementation::encoder_preferred);
  return forced_path().value_or(here);
}

Path decoder_path() {
  static const Path here = chosen(&Implementation::decoder_preferred);
  return forced_path().value_or(here);
}

bool force_path(Path path) {
  if (!runs_here(path)) return false;
  forced.store(static_cast<int>(path), std::memory_order_relaxed);
  return true;
}

bool runs_here(Path path) {
  // Asked of the processor once: every codec made asks, and CPUID is slow, in a virtual machine
  // most of all.
  static const auto here = [] {
    std::array<bool, std::size(every_path)> runs{};
    for (const auto each : every_path) {
      const Implementation* row = detail::row_of(each);
      runs[static_cast<std::size_t>(each)] = row != nullptr && row->runs_here();
    }
    return runs;
  }();
  const auto value = static_cast<std::size_t>(path);
  return value < here.size() && here[value];
}

namespace {

// Each path's name as people know the instruction set, and in lowercase letters and digits, in
// the order of Path.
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

std::optional<Path> path_named(std::string_view text) {
  for (const auto path : every_path) {
    if (same_but_case(text, name(path)) || same_but_case(text, key(path))) return path;
  }
  return std::nullopt;
}

const char* ignored_path_setting() {
  const auto& ignored = environment_setting().ignored;
  return ignored ? ignored->c_str() : nullptr;
}

}  // namespace qpconv
