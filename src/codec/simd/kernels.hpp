#pragma once

#include "codec/cursor.hpp"

// The SIMD kernels. Each runs over whole chunks of input from `at.src`, advancing `at`, while the
// state allows and enough input and room are left; it returns where the plain path must take
// over. They are built only for x86-64, each in a file compiled for its instruction set.
namespace codec::simd {

// Encode while no CR is held; `j` and `break_due` are the encoder's.
void encode_ssse3(Cursor& at, int& j, bool& break_due);
void encode_avx2(Cursor& at, int& j, bool& break_due);
void encode_avx512(Cursor& at, int& j, bool& break_due);

// Decode while nothing is held; `line_open` is the decoder's.
void decode_ssse3(Cursor& at, bool& line_open);
void decode_avx2(Cursor& at, bool& line_open);
void decode_avx512(Cursor& at, bool& line_open);

}  // namespace codec::simd
