#pragma once

// How a fuzzer's input becomes a test: its first four bytes choose how the rest is fed (the size
// of the blocks and of the output buffer) and the codec's options (a byte of flags and a width),
// and the rest is the codec's input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "qpconv/decoder.hpp"
#include "qpconv/encoder.hpp"

struct FuzzInput {
  std::size_t block;
  std::size_t room;
  unsigned flags;
  int width;
  std::string_view text;
};

inline FuzzInput read_fuzz_input(const std::uint8_t* data, std::size_t size, std::size_t min_room) {
  if (size < 4) return {1, min_room, 0, 76, {}};
  return {std::size_t{data[0]} + 1,
          min_room + std::size_t{data[1]} * 64,
          data[2],
          4 + data[3] % 73,
          {reinterpret_cast<const char*>(data + 4), size - 4}};
}

// The flags' bits: binary, compact, LF line ends, '.' and 'a' escaped too, and UTF-8 kept whole.
inline qpconv::EncodeOptions encoder_options(const FuzzInput& input) {
  qpconv::EncodeOptions options;
  options.binary = (input.flags & 1) != 0;
  options.compact = (input.flags & 2) != 0;
  if ((input.flags & 4) != 0) options.line_end = qpconv::LineEnd::lf;
  if ((input.flags & 8) != 0) options.escaped.add('.');
  if ((input.flags & 16) != 0) options.escaped.add('a');
  options.utf8 = (input.flags & 32) != 0;
  options.width = input.width;
  return options;
}

// The flags' bits: CR LF line ends, strict decoding into `faults`, and a last line left unended.
inline qpconv::DecodeOptions decoder_options(const FuzzInput& input, qpconv::FaultSink& faults) {
  qpconv::DecodeOptions options;
  if ((input.flags & 1) != 0) options.line_end = qpconv::LineEnd::crlf;
  if ((input.flags & 2) != 0) options.faults = &faults;
  options.end_last_line = (input.flags & 4) == 0;
  return options;
}

// Where the text is cut into blocks converted apart: every `block` bytes.
inline std::vector<std::size_t> block_cuts(const FuzzInput& input) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = input.block; at < input.text.size(); at += input.block) cuts.push_back(at);
  return cuts;
}

// Stops the fuzzer with `what`: a property did not hold.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}
