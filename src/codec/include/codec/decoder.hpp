#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/advance.hpp"
#include "codec/options.hpp"
#include "codec/path.hpp"

namespace codec {

class Cursor;

// What a strict decoder reports, each at its first byte.
enum class Fault {
  bad_escape,      // '=' followed neither by two hexadecimal digits nor by the line end
  lowercase_hex,   // an escape with a lowercase hexadecimal digit
  bad_byte,        // not printable ASCII, space or tab: 8-bit, control, a CR not before LF
  trailing_blank,  // white space at the end of a line
  long_line,       // a line longer than 76 characters (reported at its 77th)
};

// The strict decoder's listener. Calls are rare: the decoding itself allocates nothing.
class FaultSink {
 public:
  // `offset` counts from 0 in the encoded input as fed, across all feed calls.
  virtual void fault(std::uint64_t offset, Fault kind) = 0;

 protected:
  ~FaultSink() = default;
};

// How the decoder writes and what it reports; the defaults give the decoding described below.
struct DecoderOptions {
  LineEnd line_end = LineEnd::lf;  // what a hard line break is written as
  FaultSink* faults = nullptr;     // non-null: strict, the output unchanged, faults reported here
};

// Turns Quoted-Printable back into 8-bit text, fed one block at a time.
//
// Space, tab and CR at the end of a line are dropped. A '=' that ends a line (white space after it
// aside) is a soft line break and joins the line to the next; a '=' and two hexadecimal digits,
// either case, stand for one byte; any other '=' stands for itself, and so does every other byte.
// Lines end in LF, or CR LF by the options. A strict decoder also reports each fault of the input
// (RFC 2045's rules, and lines of at most 76 characters) to the options' FaultSink. The output,
// and the faults reported, are the same however the input is split into blocks.
class Decoder {
 public:
  // Runs on `path` where this processor runs it, else on decoder_path(): a codec never
  // runs instructions the processor lacks.
  explicit Decoder(Path path = decoder_path()) : Decoder(DecoderOptions{}, path) {}
  explicit Decoder(const DecoderOptions& options, Path path = decoder_path())
      : path_(runs_here(path) ? path : decoder_path()), options_(options) {}

  // The path this decoder runs on.
  Path path() const { return path_; }

  // Whether a fresh decoder started after any LF writes what this one would there, so that blocks
  // of whole lines may be decoded apart: a soft line break before an LF leaves nothing pending
  // that the next line's output does not simply continue. A strict decoder's search for faults
  // has nothing pending after an LF either, so a fresh one reports the same faults there, at
  // offsets from its own start.
  bool converts_lines_apart() const { return true; }

  // White space that may yet turn out to end a line is held as runs of one byte repeated, each a
  // count, so a run of any length is held; up to this many runs (space, tab and CR taking turns).
  // White space that changes more often is written out as data when it outgrows the hold, so only
  // its last part can still be dropped.
  static constexpr std::size_t white_space_runs = 256;
  // feed() and finish() make progress whenever the output has room for this many bytes.
  static constexpr std::size_t min_output = 4;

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
    // Runs in `held_runs`: white space read since the last other byte of the line, dropped if the
    // line ends next.
    std::size_t runs = 0;
    // Bytes were read since the last LF, so the end of the input ends a line.
    bool line_open = false;
  };

  struct Run {
    char byte;
    std::uint64_t count;
  };

  bool copy_plain(Cursor& at, bool& line_open, const char* until);
  static char* drop_line_end_white_space(char* from, char* to);
  void step(State& s, Cursor& at);
  bool hold_white_space(State& s, char c, std::uint64_t count);
  char* release_held(State& s, char* out, const char* end);
  static char* release_digit(State& s, char* out);
  char* end_line(State& s, char* out) const;
  // Finds the faults of a strict decoding: a state machine of its own over the bytes the decoder
  // has taken, so that the output is the same with it and without it.
  class FaultFinder {
   public:
    void take(FaultSink& sink, const char* from, const char* to);
    void finish(FaultSink& sink);
    // Nothing read waits for what follows it.
    bool at_rest() const { return escape == Escape::none && !cr_held; }
    // Bytes of the line read so far, and spaces and tabs read last.
    std::uint64_t column() const { return offset - line_start; }
    std::uint64_t blanks() const { return offset - blanks_from; }
    // `count` bytes holding no fault were taken unsearched, leaving the line `column` bytes long
    // and ending in `blanks` spaces and tabs.
    void took_checked(std::uint64_t count, std::uint64_t column, std::uint64_t blanks);

   private:
    void step(FaultSink& sink, unsigned char c);
    void skip_clean(const char*& from, const char* to);
    void cr_was_data(FaultSink& sink, std::uint64_t at);

    // Of the next byte, counted from the first byte fed.
    std::uint64_t offset = 0;
    // Of the first byte of the line being read.
    std::uint64_t line_start = 0;
    // Of the first of the spaces and tabs read last, or the next byte if the last byte read was
    // none of these (a CR that may yet end the line aside).
    std::uint64_t blanks_from = 0;
    // Of the '=' in `escape`.
    std::uint64_t equals_at = 0;
    // A '=' not yet known to begin a valid escape: `equals` if nothing else after it was read
    // (but a CR that may end the line), `digit` after one hexadecimal digit.
    Escape escape = Escape::none;
    // The digit in `escape` is lowercase.
    bool lowercase = false;
    // The last byte read was a CR, a fault unless LF comes next.
    bool cr_held = false;
  };

  // Runs the SIMD kernel of path_ while nothing is held; a strict one from `checked`, where the
  // search for faults has got to, which it moves on.
  void decode_chunks(Cursor& at, bool& line_open, const char*& checked);

  Path path_;
  DecoderOptions options_;
  State state;
  FaultFinder fault_finder;
  std::array<Run, white_space_runs> held_runs{};
  // Runs at the front of `held_runs` already written out by a release in progress.
  std::size_t released = 0;
};

}  // namespace codec
