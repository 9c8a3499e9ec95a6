#pragma once

#include <optional>
#include <string_view>

#include "qpconv/export.h"

namespace qpconv {

// How a codec runs: the plain byte-by-byte path defines the output; the SIMD paths give the same
// output 16 bytes at a time (x86-64's SSSE3 and POPCNT, ARM's NEON), 32 (AVX2, BMI and BMI2) or
// 64 (AVX-512 BW, VBMI and VBMI2, BMI and BMI2). Each path states what it needs of the processor
// on its own.
enum class Path { plain, ssse3, avx2, avx512, neon };

// Every path, whether this build has it or not.
inline constexpr Path every_path[] = {Path::plain, Path::ssse3, Path::avx2, Path::avx512,
                                      Path::neon};

// The path each direction runs unless a codec is told otherwise: the one force_path() chose, else
// the one the environment's QPCONV_PATH names where this processor runs it, else the fastest in
// that direction on this processor, found once.
QPCONV_API Path encoder_path();
QPCONV_API Path decoder_path();

// Makes `path` the one both directions run unless told otherwise, for benchmarks and bug reports;
// false, with nothing changed, where this processor does not run it. Called at start, before any
// codec or thread is made.
QPCONV_API bool force_path(Path path);

// Whether this processor runs `path`, and this build has it.
QPCONV_API bool runs_here(Path path);

// The path's name, as people know the instruction set: "plain", "SSSE3", "AVX2", "AVX-512",
// "NEON".
QPCONV_API const char* name(Path path);

// The path's name in lowercase letters and digits: "plain", "ssse3", "avx2", "avx512", "neon".
QPCONV_API const char* key(Path path);

// The path that `text` names, by its name or its key in any case ("AVX-512", "avx512", "Avx2").
QPCONV_API std::optional<Path> path_named(std::string_view text);

// QPCONV_PATH where it is set to a value that names no path this processor runs, which is then
// ignored; null where it is unset, empty or taken.
QPCONV_API const char* ignored_path_setting();

}  // namespace qpconv
