#pragma once

// Inside the codecs: where a feed call has got to in its caller's input and output.

#include <cstddef>
#include <span>

#include "codec/feed.hpp"

namespace codec {

// The read and write positions of one feed call over a caller's input and output.
class Cursor {
 public:
  Cursor(std::span<const char> in, std::span<char> out)
      : src(in.data()),
        src_end(in.data() + in.size()),
        dst(out.data()),
        dst_end(out.data() + out.size()),
        in_(in.data()),
        out_(out.data()) {}

  // Input is left and the output has room for `size` more bytes.
  bool can_take(std::size_t size) const {
    return src != src_end && static_cast<std::size_t>(dst_end - dst) >= size;
  }

  Progress progress() const {
    return {static_cast<std::size_t>(src - in_), static_cast<std::size_t>(dst - out_)};
  }

  const char* src;
  const char* const src_end;
  char* dst;
  char* const dst_end;

 private:
  const char* const in_;
  char* const out_;
};

}  // namespace codec
