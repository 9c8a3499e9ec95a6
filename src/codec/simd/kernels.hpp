#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/break_step.hpp"

// The SIMD kernels. Each runs over whole chunks of input from `at.src`, advancing `at`, while the
// state allows and enough input and room are left; it returns where the plain path must take
// over. Each is built in a file compiled for its instruction set, and shares no code with the
// others or with the plain path: all it calls has internal linkage there, and it is handed plain
// pointers rather than a type with member functions.
namespace qpconv::detail::simd {

// The input left and the output room of one kernel call.
struct Stream {
  const char* src;
  const char* src_end;
  char* dst;
  char* dst_end;
};

// A strict decoder's search for faults, where its kernel has got to: the kernel decodes only
// chunks in which no fault can be (seen with the bytes after them) and moves this on past them.
struct CleanScan {
  // The input before this holds no fault.
  const char* checked;
  // Bytes of the line before `checked`, and spaces and tabs just before it.
  std::uint64_t column;
  std::uint64_t blanks;
};

// What the decoder's options ask of its kernel.
struct DecodeRules {
  // A hard line break is written CR LF.
  bool crlf;
  // Non-null for a strict decoder.
  CleanScan* strict;
};

// What the encoder's options ask of its kernel.
struct EncodeRules {
  // Which bytes stand as themselves, all below 0x80: byte b does where bit b >> 4 of
  // literal_rows[b & 15] is set.
  alignas(16) char literal_rows[16];
  // A soft line break follows the byte that brings a line to this many characters or more.
  int break_at;
  // LF and CR are data, escaped like any other byte: no line ends.
  bool binary;
  // Space and tab stand as themselves (literal_rows), but are escaped before a line end.
  bool compact;
  // Lines end in LF alone ("=" LF for a soft line break), not CR LF.
  bool lf;
  // No soft line break inside a well-formed UTF-8 sequence: the line breaks before it instead.
  bool utf8;
  // For narrow lines (by_steps), null for others: where soft line breaks fall among eight bytes
  // of a line, break_at + 3 steps for each set of escapes among them (codec/break_step.hpp).
  // Given, the kernel takes every line chunk by chunk.
  const BreakStep* break_steps;
};

// Encodes while no CR (nor a blank in compact mode) is held; `column` and `break_due` are the
// encoder's.
using EncodeKernel = void(Stream& at, int& column, bool& break_due, const EncodeRules& rules);
// Decodes while nothing is held; `line_open` is the decoder's.
using DecodeKernel = void(Stream& at, bool& line_open, const DecodeRules& rules);

// The encoder's pass (skip): the characters of a line of `column` after the `bytes` bytes from
// `src`, a whole number of stretches of 64 (an LF outside binary mode starting the line anew), as
// line_walk.hpp walks them; where the last of them brings the line to a soft line break, it may
// read as a line of none.
using SkipKernel = int(const char* src, std::size_t bytes, int column, const EncodeRules& rules);
// The same pass's marks alone, for the walks from every column at once (column_walks.hpp): bit k
// of marks[i] set where byte 8i + k of the `bytes` from `src`, a whole number of stretches of 64,
// is escaped. Returns where the line after the last LF among them starts (outside binary mode),
// 0 where there is none.
using MarkKernel = std::size_t(const char* src, std::size_t bytes, unsigned char* marks,
                               const EncodeRules& rules);

EncodeKernel encode_ssse3, encode_avx2, encode_avx512, encode_neon;
SkipKernel skip_ssse3, skip_avx2, skip_neon;
// (Each path's pass and its marks are overloads of one name.)
MarkKernel skip_ssse3, skip_avx2, skip_neon;
DecodeKernel decode_ssse3, decode_avx2, decode_avx512, decode_neon;

}  // namespace qpconv::detail::simd
