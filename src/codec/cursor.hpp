#pragma once

// Inside the codecs: where a feed call has got to in its caller's input and output.

#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/words.hpp"
#include "qpconv/advance.hpp"

namespace qpconv::detail {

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

  // How many bytes from `src` on are `c`: a run the state machines take in one step.
  std::size_t run_of(char c) const {
    const std::uint64_t run = words::each_byte * static_cast<unsigned char>(c);
    const char* p = src;
    for (; src_end - p >= 8; p += 8) {
      if (const std::uint64_t word = words::load(p); word != run) {
        const std::uint64_t others = ~words::equal(word, c) & words::high_bits;
        return static_cast<std::size_t>(p - src) +
               static_cast<std::size_t>(words::before_first(others));
      }
    }
    while (p != src_end && *p == c) ++p;
    return static_cast<std::size_t>(p - src);
  }

  Advance advance() const {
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

}  // namespace qpconv::detail
