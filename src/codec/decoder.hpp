#pragma once

// Inside the library: the decoder's state machine and its state, behind the handle of
// qpconv/decoder.hpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "qpconv/advance.hpp"
#include "qpconv/decoder.hpp"
#include "qpconv/options.hpp"
#include "qpconv/path.hpp"

namespace qpconv::detail {

class Cursor;

// The decoder of qpconv::Decoder, which checks the options first (see there for what it writes).
class Decoder {
 public:
  // Runs on `path` where this processor runs it, else on decoder_path(): a codec never
  // runs instructions the processor lacks.
  Decoder(const DecodeOptions& options, Path path)
      : path_(runs_here(path) ? path : decoder_path()), options_(options) {}

  Path path() const { return path_; }
  const DecodeOptions& options() const { return options_; }
  // Strict decoding's faults go to `sink` from now on (to none where null: not strict).
  void tell_faults_to(FaultSink* sink) { options_.faults = sink; }

  static constexpr std::size_t white_space_runs = qpconv::Decoder::white_space_runs;
  static constexpr std::size_t min_output = qpconv::Decoder::min_output;

  Advance feed(std::span<const char> in, std::span<char> out);
  std::size_t finish(std::span<char> out);
  // Moves on over `in` as feeding it would, writing nothing (decoder_skip.cpp).
  void skip(std::span<const char> in);
  void reset() {
    state = State{};
    fault_finder = FaultFinder{};
    released = 0;
  }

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

  bool copy_plain(Cursor& at, bool& line_open, const char* until, const char*& white_to_end);
  static char* drop_line_end_white_space(char* from, char* to);
  void step(State& s, Cursor& at);
  bool hold_white_space(State& s, char c, std::uint64_t count);
  void pass_white_space(State& s, const char* from, const char* last_run, const char* to);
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
  DecodeOptions options_;
  State state;
  FaultFinder fault_finder;
  std::array<Run, white_space_runs> held_runs{};
  // Runs at the front of `held_runs` already written out by a release in progress.
  std::size_t released = 0;
};

}  // namespace qpconv::detail
