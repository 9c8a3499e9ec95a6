#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/decoder.hpp"
#include "codec/path.hpp"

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

inline std::string repeat(std::string_view text, std::size_t times) {
  std::string result;
  for (std::size_t k = 0; k < times; ++k) result += text;
  return result;
}

// The SIMD paths this processor has; with `plain`, the plain path first.
inline std::vector<codec::Path> simd_paths_here(bool plain = false) {
  std::vector<codec::Path> paths;
  if (plain) paths.push_back(codec::Path::plain);
  for (const auto path : {codec::Path::ssse3, codec::Path::avx2, codec::Path::avx512}) {
    if (codec::runs_here(path)) paths.push_back(path);
  }
  return paths;
}

// Keeps what a strict decoder reports.
class FaultList final : public codec::FaultSink {
 public:
  void fault(std::uint64_t offset, codec::Fault kind) override { found.emplace_back(offset, kind); }
  std::vector<std::pair<std::uint64_t, codec::Fault>> found;
};
