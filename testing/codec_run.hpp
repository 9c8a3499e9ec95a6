#pragma once

#if QP_TESTING_X86_KERNELS
#include <cpuid.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qpconv/decoder.hpp"
#include "qpconv/encoder.hpp"
#include "qpconv/path.hpp"

// Runs `input` through `codec`, fed `block` bytes at a time from `shift` bytes into a buffer, into
// an output buffer of `room` bytes (at least the codec's minimum), and returns all it wrote.
template <class Codec>
std::string convert(Codec codec, std::string_view input, std::size_t block = std::string_view::npos,
                    std::size_t room = 1 << 16, std::size_t shift = 0) {
  std::vector<char> shifted(shift + input.size());
  std::copy(input.begin(), input.end(), shifted.begin() + static_cast<std::ptrdiff_t>(shift));
  input = std::string_view(shifted.data() + shift, input.size());
  std::vector<char> out(std::max(room, Codec::min_output));
  std::string result;
  while (!input.empty()) {
    std::string_view piece = input.substr(0, block);
    input.remove_prefix(piece.size());
    while (!piece.empty()) {
      const auto step = codec.feed(std::span(piece.data(), piece.size()), out);
      result.append(out.data(), step.written);
      piece.remove_prefix(step.read);
    }
  }
  result.append(out.data(), codec.finish(out));
  return result;
}

// The same with a fresh Codec on the fastest path.
template <class Codec>
std::string convert(std::string_view input, std::size_t block = std::string_view::npos,
                    std::size_t room = 1 << 16) {
  return convert(Codec{}, input, block, room);
}

// How converted_in_parts moves a codec over a part: by its skip, or by the plan of a skip that
// an encoder of the same options made apart.
struct Skip {
  template <class Codec>
  void operator()(Codec& line, std::string_view part) const {
    line.skip(part);
  }
};
struct PlannedSkip {
  void operator()(qpconv::Encoder& line, std::string_view part) const {
    line.skip(qpconv::Encoder(line.options(), line.path()).plan_skip(part));
  }
};

// `input` converted in parts that end at `cuts` and at its end: each part by `worker`, set to
// where `line`, a codec moved over the parts before by `pass`, has got to, one after another.
template <class Codec, class Pass = Skip>
std::string converted_in_parts(Codec line, std::string_view input, std::vector<std::size_t> cuts,
                               Pass pass = {}) {
  Codec worker = line;
  std::vector<char> out(1 << 16);
  std::string result;
  std::size_t from = 0;
  cuts.push_back(input.size());
  for (const std::size_t cut : cuts) {
    worker = line;
    for (auto part = input.substr(from, cut - from); !part.empty();) {
      const auto step = worker.feed(part, out);
      result.append(out.data(), step.written);
      part.remove_prefix(step.read);
    }
    pass(line, input.substr(from, cut - from));
    from = cut;
  }
  result.append(out.data(), worker.finish(out));
  return result;
}

inline std::string repeat(std::string_view text, std::size_t times) {
  std::string result;
  for (std::size_t k = 0; k < times; ++k) result += text;
  return result;
}

// The SIMD paths this build has, whether this processor runs them or not.
inline std::vector<qpconv::Path> kernels_built() {
#if QP_TESTING_X86_KERNELS
  return {qpconv::Path::ssse3, qpconv::Path::avx2, qpconv::Path::avx512};
#elif QP_TESTING_NEON_KERNELS
  return {qpconv::Path::neon};
#else
  return {};
#endif
}

// What this processor lacks of what a kernel of this build needs, by the instructions' names
// ("AVX-512 VBMI2, LZCNT"); empty if it lacks nothing. Asked of the processor itself, so that
// the tests do not take the codec's own answer (qpconv::runs_here) on trust.
inline std::string lacking([[maybe_unused]] qpconv::Path path) {
  std::vector<std::pair<const char*, bool>> needs;
#if QP_TESTING_X86_KERNELS
  __builtin_cpu_init();
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const bool lzcnt = __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) && (ecx & bit_LZCNT);
  const std::pair<const char*, bool> popcnt{"POPCNT", __builtin_cpu_supports("popcnt") != 0};
  if (path == qpconv::Path::ssse3)
    needs = {{"SSSE3", __builtin_cpu_supports("ssse3") != 0}, popcnt};
  if (path == qpconv::Path::avx2) needs = {{"AVX2", __builtin_cpu_supports("avx2") != 0}};
  if (path == qpconv::Path::avx512) {
    needs = {{"AVX-512 F", __builtin_cpu_supports("avx512f") != 0},
             {"AVX-512 BW", __builtin_cpu_supports("avx512bw") != 0},
             {"AVX-512 VBMI", __builtin_cpu_supports("avx512vbmi") != 0},
             {"AVX-512 VBMI2", __builtin_cpu_supports("avx512vbmi2") != 0}};
  }
  if (path == qpconv::Path::avx2 || path == qpconv::Path::avx512) {
    needs.insert(needs.end(), {{"BMI1", __builtin_cpu_supports("bmi") != 0},
                               {"BMI2", __builtin_cpu_supports("bmi2") != 0},
                               {"LZCNT", lzcnt},
                               popcnt});
  }
#endif
  // Every 64-bit ARM processor has NEON.
  std::string lacked;
  for (const auto& [name, present] : needs) {
    if (!present) lacked += (lacked.empty() ? "" : ", ") + std::string(name);
  }
  return lacked;
}

// Whether this build has `path` and the processor has what it needs.
inline bool processor_has(qpconv::Path path) {
  const auto built = kernels_built();
  return path == qpconv::Path::plain ||
         (std::find(built.begin(), built.end(), path) != built.end() && lacking(path).empty());
}

// Whether this is one of AMD's processors that run 512-bit operations as two halves: those of
// family 25 (Zen 4), the first of AMD's with AVX-512.
inline bool halves_512_bit_operations() {
#if QP_TESTING_X86_KERNELS
  __builtin_cpu_init();
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__builtin_cpu_is("amd") || !__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const unsigned base = eax >> 8 & 0xf;
  return (base == 0xf ? base + (eax >> 20 & 0xff) : base) < 26;
#else
  return false;
#endif
}

// The path that encodes (or decodes) fastest here: the widest this processor has, but for the
// AVX-512 encoder on AMD's Zen 4, slower there than the AVX2 one.
inline qpconv::Path fastest_here(bool encoding) {
  qpconv::Path fastest = qpconv::Path::plain;
  for (const auto path : qpconv::every_path) {
    if (!processor_has(path)) continue;
    if (encoding && path == qpconv::Path::avx512 && halves_512_bit_operations()) continue;
    fastest = path;
  }
  return fastest;
}

// The SIMD paths this processor has; with `plain`, the plain path first.
inline std::vector<qpconv::Path> simd_paths_here(bool plain = false) {
  std::vector<qpconv::Path> paths;
  for (const auto path : qpconv::every_path) {
    if ((plain || path != qpconv::Path::plain) && processor_has(path)) paths.push_back(path);
  }
  return paths;
}

// Keeps what a strict decoder reports.
class FaultList final : public qpconv::FaultSink {
 public:
  void fault(std::uint64_t offset, qpconv::Fault kind) override {
    found.emplace_back(offset, kind);
  }
  std::vector<std::pair<std::uint64_t, qpconv::Fault>> found;
};
