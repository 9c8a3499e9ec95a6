#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/advance.hpp"
#include "codec/path.hpp"

namespace codec {

class Cursor;

// Turns 8-bit text into Quoted-Printable, fed one block at a time.
//
// A line is every byte up to its LF. '!' to '~' other than '=' stand as themselves, every other
// byte is written '=' and two uppercase hexadecimal digits. A soft line break ("=" CR LF) follows
// the byte that brings an encoded line to 73 characters or more, unless that byte is the line's
// last, so no encoded line exceeds 76 characters. CRs that end a line are dropped and every line
// ends in CR LF. The output is the same however the input is split into blocks.
class Encoder {
 public:
  explicit Encoder(Path path = fastest_path()) : path_(runnable(path)) {}

  // feed() and finish() make progress whenever the output has room for this many bytes: a step
  // writes at most 6 and may store 2 more that later steps overwrite.
  static constexpr std::size_t min_output = 8;

  // Encodes from `in` into `out` until either runs out (or `out` has less than min_output left).
  Advance feed(std::span<const char> in, std::span<char> out);

  // Ends a last line that had no LF. Call once `feed` has taken all the input; returns the bytes
  // written to `out`, which needs min_output bytes of room.
  std::size_t finish(std::span<char> out);

 private:
  // Kept in a local copy while a block is encoded, so that stores to the output, which may alias
  // anything, do not force it back to memory after every byte.
  struct State {
    char* put(char* out, unsigned char c);
    char* end_line(char* out);

    // Characters on the encoded line being built.
    int j = 0;
    // The last byte brought the line to 73 characters or more. Whether it gets a soft line break
    // is known only when the next byte arrives: the last byte of a line never gets one.
    bool break_due = false;
    // CRs not yet known to end the line: dropped if LF or the end of the input comes next,
    // encoded as "=0D" if any other byte does.
    std::uint64_t held_crs = 0;
  };

  // Runs the SIMD kernel of path_ while no CR is held.
  void encode_chunks(Cursor& at, int& j, bool& break_due) const;

  Path path_;
  State state;
};

}  // namespace codec
