#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/advance.hpp"
#include "codec/path.hpp"

namespace codec {

class Cursor;

// Turns Quoted-Printable back into 8-bit text, fed one block at a time.
//
// Space, tab and CR at the end of a line are dropped. A '=' that ends a line (white space after it
// aside) is a soft line break and joins the line to the next; a '=' and two hexadecimal digits,
// either case, stand for one byte; any other '=' stands for itself, and so does every other byte.
// Lines end in LF. The output is the same however the input is split into blocks.
class Decoder {
 public:
  explicit Decoder(Path path = fastest_path()) : path_(runnable(path)) {}

  // White space that may yet turn out to end a line is held as runs of one byte repeated, each a
  // count, so a run of any length is held; up to this many runs (space, tab and CR taking turns).
  // White space that changes more often is written out as data when it outgrows the hold, so only
  // its last part can still be dropped.
  static constexpr std::size_t blank_runs = 256;
  // feed() and finish() make progress whenever the output has room for this many bytes.
  static constexpr std::size_t min_output = 3;

  // Decodes from `in` into `out` until either runs out (or `out` has less than min_output left).
  Advance feed(std::span<const char> in, std::span<char> out);

  // Ends a last line that had no LF. Call once `feed` has taken all the input; returns the bytes
  // written to `out`, which needs min_output bytes of room.
  std::size_t finish(std::span<char> out);

 private:
  enum class Escape : unsigned char {
    none,    // no '=' pending
    equals,  // a '=' was read, maybe followed by held white space
    digit,   // a '=' and one hexadecimal digit, `high`, were read
  };

  // Kept in a local copy while a block is decoded, so that stores to the output, which may alias
  // anything, do not force it back to memory after every byte.
  struct State {
    Escape escape = Escape::none;
    char high = 0;
    // Runs in `blanks`: white space read since the last other byte of the line, dropped if the
    // line ends next.
    std::size_t runs = 0;
    // Bytes were read since the last LF, so the end of the input ends a line.
    bool line_open = false;
  };

  struct Run {
    char byte;
    std::uint64_t count;
  };

  static void copy_plain(Cursor& at, bool& line_open);
  void step(State& s, Cursor& at);
  bool hold_blanks(State& s, char c, std::uint64_t count);
  char* release_held(State& s, char* out, const char* end);
  static char* release_digit(State& s, char* out);
  static char* end_line(State& s, char* out);
  // Runs the SIMD kernel of path_ while nothing is held.
  void decode_chunks(Cursor& at, bool& line_open) const;

  Path path_;
  State state;
  std::array<Run, blank_runs> blanks{};
  // Runs at the front of `blanks` already written out by a release in progress.
  std::size_t released = 0;
};

}  // namespace codec
