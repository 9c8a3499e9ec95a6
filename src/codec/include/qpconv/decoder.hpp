#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "qpconv/advance.hpp"
#include "qpconv/export.h"
#include "qpconv/options.hpp"
#include "qpconv/path.hpp"

namespace qpconv {

namespace detail {
class Decoder;
}

// What a strict decoder reports, each at its first byte.
enum class Fault {
  bad_escape,      // '=' followed neither by two hexadecimal digits nor by the line end
  lowercase_hex,   // an escape with a lowercase hexadecimal digit
  bad_byte,        // not printable ASCII, space or tab: 8-bit, control, a CR not before LF
  trailing_blank,  // white space at the end of a line
  long_line,       // a line longer than 76 characters (reported at its 77th)
  // A header decoder's (qpconv/header.hpp), each at the '=' that begins the encoded-word:
  unknown_encoding,  // an encoding other than Q and B
  bad_base64,        // a B word whose text is not base64
  bad_word_escape,   // a Q word with a '=' followed by no two hexadecimal digits
  unclosed_word,     // "=?", a charset, an encoding, '?' and text that no "?=" ends
  long_word,         // an encoded-word longer than 75 characters (decoded if it is held whole)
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
struct DecodeOptions {
  LineEnd line_end = LineEnd::lf;  // what a hard line break is written as
  FaultSink* faults = nullptr;     // non-null: strict, the output unchanged, faults reported here
  // A last line that the input leaves without an LF is ended all the same; false: it is left
  // without a line end too, as the input has it.
  bool end_last_line = true;
  Reserved reserved{};
};

// Turns Quoted-Printable back into 8-bit text, fed one block at a time.
//
// Space, tab and CR at the end of a line are dropped. A '=' that ends a line (white space after it
// aside) is a soft line break and joins the line to the next; a '=' and two hexadecimal digits,
// either case, stand for one byte; any other '=' stands for itself, and so does every other byte.
// Lines end in LF, or CR LF by the options. A strict decoder also reports each fault of the input
// (RFC 2045's rules, and lines of at most 76 characters) to the options' FaultSink. The output,
// and the faults reported, are the same however the input is split into blocks.
//
// A decoder is a small handle, its state apart. Copies go on from the same state (an assignment
// to a decoder allocates nothing); feeding and skipping allocate nothing. A moved-from decoder may
// only be assigned to or destroyed.
class QPCONV_API Decoder {
 public:
  // Runs on `path` where this processor runs it, else on decoder_path(): a codec never
  // runs instructions the processor lacks. Throws OptionsError where the options are out of range.
  explicit Decoder(Path path = decoder_path());
  explicit Decoder(const DecodeOptions& options, Path path = decoder_path());
  Decoder(const Decoder& other);
  Decoder(Decoder&& other) noexcept;
  Decoder& operator=(const Decoder& other);
  Decoder& operator=(Decoder&& other) noexcept;
  ~Decoder();

  // The path this decoder runs on, and the options it was made with.
  Path path() const;
  const DecodeOptions& options() const;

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

  // Ends a last line that had no LF (with a line end unless the options leave it unended: its
  // white space is dropped either way). Call once `feed` has taken all the input; returns the bytes
  // written to `out`, which needs min_output bytes of room.
  std::size_t finish(std::span<char> out);

  // Makes the decoder fresh again, as if just made, for another input (its faults from offset 0).
  void reset();

  // Moves the decoder on over `in` as feeding it would, writing nothing and, strict, telling none
  // of the faults in `in`: what it decodes next goes on from there, so that a copy of it made now
  // decodes the input after `in` as it would, and reports the same faults at the same offsets.
  // What a decoder holds depends only on the end of the line it reads, so the pass looks only at
  // the white space that ends `in` and the bytes just before (strict, it also searches all of
  // `in` for faults as feeding does): the blocks of a line too long for one (or of an input with
  // no LF at all) can be decoded apart, each by a copy started from the state at its start.
  void skip(std::span<const char> in);

 private:
  std::unique_ptr<detail::Decoder> core_;
};

// The most a decoder with `options` writes for `size` bytes of input, its finish included: never
// too small, and over the worst case by at most a line end. Throws OptionsError as the decoder
// does.
QPCONV_API std::size_t decoded_max_length(std::size_t size, const DecodeOptions& options = {});

// The whole decoding of `text` on decoder_path(). Throws OptionsError as the decoder does.
QPCONV_API std::string decode(std::string_view text, const DecodeOptions& options = {});

}  // namespace qpconv
