#pragma once

// The SIMD kernels. Each runs over whole chunks of input from `at.src`, advancing `at`, while the
// state allows and enough input and room are left; it returns where the plain path must take
// over. Each is built in a file compiled for its instruction set, and shares no code with the
// others or with the plain path: all it calls has internal linkage there, and it is handed plain
// pointers rather than a type with member functions.
namespace codec::simd {

// The input left and the output room of one kernel call.
struct Stream {
  const char* src;
  const char* src_end;
  char* dst;
  char* dst_end;
};

// Encodes while no CR is held; `j` and `break_due` are the encoder's.
using EncodeKernel = void(Stream& at, int& j, bool& break_due);
// Decodes while nothing is held; `line_open` is the decoder's.
using DecodeKernel = void(Stream& at, bool& line_open);

EncodeKernel encode_ssse3, encode_avx2, encode_avx512;
DecodeKernel decode_ssse3, decode_avx2, decode_avx512;

}  // namespace codec::simd
