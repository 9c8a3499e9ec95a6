#pragma once

namespace codec {

// How a codec runs: the plain byte-by-byte path defines the output; the SIMD paths give the same
// output 16 bytes at a time (x86-64's SSSE3 and POPCNT, ARM's NEON), 32 (AVX2, BMI and BMI2) or
// 64 (AVX-512 BW and VBMI2, BMI and BMI2). Each path states what it needs of the processor on its
// own.
enum class Path { plain, ssse3, avx2, avx512, neon };

// Every path, whether this build has it or not.
inline constexpr Path every_path[] = {Path::plain, Path::ssse3, Path::avx2, Path::avx512,
                                      Path::neon};

// The path each direction runs unless a codec is told otherwise: the one force_path() chose,
// else the fastest in that direction on this processor, found once.
Path encoder_path();
Path decoder_path();

// Makes `path` the one both directions run unless told otherwise, for benchmarks and bug reports;
// false, with nothing changed, where this processor does not run it. Called at start, before any
// codec or thread is made.
bool force_path(Path path);

// Whether this processor runs `path`, and this build has it.
bool runs_here(Path path);

// The path's name, as people know the instruction set: "plain", "SSSE3", "AVX2", "AVX-512",
// "NEON".
const char* name(Path path);

// The path's name in lowercase letters and digits, as the environment gives it (QPCONV_PATH):
// "plain", "ssse3", "avx2", "avx512", "neon".
const char* key(Path path);

}  // namespace codec
