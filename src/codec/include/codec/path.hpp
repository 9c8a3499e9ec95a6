#pragma once

namespace codec {

// How a codec runs: the plain byte-by-byte path defines the output; the SIMD paths of x86-64 give
// the same output 16 bytes at a time (SSSE3 and POPCNT), 32 (AVX2, BMI and BMI2) or 64 (AVX-512
// BW and VBMI2, BMI and BMI2). Each path states what it needs of the processor on its own.
enum class Path { plain, ssse3, avx2, avx512 };

// The fastest path this processor runs, found once.
Path fastest_path();

// Whether this processor runs `path`, and this build has it.
bool runs_here(Path path);

// `path` where this processor runs it, else the fastest path it does: a codec never runs
// instructions the processor lacks.
Path runnable(Path path);

// The path's name, as people know the instruction set: "plain", "SSSE3", "AVX2", "AVX-512".
const char* name(Path path);

}  // namespace codec
