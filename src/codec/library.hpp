#pragma once

// Inside the library: what its C and C++ interfaces share over the codecs.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "qpconv/decoder.hpp"
#include "qpconv/encoder.hpp"

namespace qpconv::detail {

// What is wrong with `options`, in words, or nothing: codecs are made only of options that pass.
std::optional<std::string> options_fault(const EncodeOptions& options);
std::optional<std::string> options_fault(const DecodeOptions& options);

// encoded_max_length() and decoded_max_length() of options that pass.
std::size_t encoded_max(std::size_t size, const EncodeOptions& options);
std::size_t decoded_max(std::size_t size, const DecodeOptions& options);

// Converts all of `in` through `codec` into `out`, its finish included: the bytes written, or
// nothing where they do not fit. The end goes through a buffer of its own, as a step stores a few
// bytes past those it writes, so that an output of exactly the conversion's size is enough.
template <class Codec>
std::optional<std::size_t> convert_into(Codec& codec, std::span<const char> in,
                                        std::span<char> out) {
  std::size_t used = 0;
  while (!in.empty() && out.size() - used >= Codec::min_output) {
    const auto step = codec.feed(in, out.subspan(used));
    in = in.subspan(step.read);
    used += step.written;
  }
  std::array<char, 64> spare;
  const auto put = [&](std::size_t size) {
    if (size > out.size() - used) return false;
    std::copy_n(spare.data(), size, out.data() + used);
    used += size;
    return true;
  };
  while (!in.empty()) {
    const auto step = codec.feed(in, spare);
    in = in.subspan(step.read);
    if (!put(step.written)) return std::nullopt;
  }
  if (!put(codec.finish(spare))) return std::nullopt;
  return used;
}

}  // namespace qpconv::detail
