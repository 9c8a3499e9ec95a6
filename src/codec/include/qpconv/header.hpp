#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "qpconv/advance.hpp"
#include "qpconv/decoder.hpp"
#include "qpconv/export.h"
#include "qpconv/options.hpp"

namespace qpconv {

// The text of header fields and the encoded-words of RFC 2047 that carry what is not ASCII there
// ("=?UTF-8?Q?caf=C3=A9?="), both ways. A word is at most this long, a header line one more.
inline constexpr std::size_t longest_word = 75;
// The longest charset name a word may carry: the longest a charset is registered under.
inline constexpr std::size_t longest_charset = 40;
// The characters a field's name may take on the first line.
inline constexpr int longest_header_start = 76;

// How the header encoder writes.
struct HeaderEncodeOptions {
  // The charset the words name, the text's own: one that valid_charset() takes. The encoder keeps
  // a copy.
  std::string_view charset = "UTF-8";
  // The characters the field's name takes before the text on the first line of each field
  // ("Subject: " is 9), 0 to longest_header_start.
  int start = 0;
  LineEnd line_end = LineEnd::crlf;
  Reserved reserved{};
};

// Whether `charset` may name the words' charset: 1 to longest_charset characters from '!' to '~'
// other than '?' and '=', an RFC 2231 language after '*' included ("UTF-8*en").
QPCONV_API bool valid_charset(std::string_view charset);

// Turns lines of text, each the text of one header field, into header lines, fed one block at a
// time.
//
// A line of printable ASCII (space to '~') that holds no "=?" and is at most longest_kept_line
// characters long stays as it is, folded (a line end put before a space) so that no line is longer
// than 76 characters, the first counting the field's name; the fold goes before the last space
// that a word follows, as late as it can. Every other line, and one that cannot be folded so, is
// written as encoded-words in the Q encoding, =?CHARSET?Q?...?=: a space as '_', letters, digits
// and "!*+-/" as themselves, every other byte '=' and two uppercase hexadecimal digits. Each word
// is at most longest_word characters long and holds whole characters where the charset is UTF-8
// (a well-formed sequence of 2 to 4 bytes stays in one word); the words are parted by a line end
// and a space, so that no line is longer than 76 characters. Every line ends in CR LF, or LF by
// the options; CRs that end a line are dropped. The output is the same however the input is
// split.
//
// The state is held in place (copies go on from the same state); nothing is allocated.
class QPCONV_API HeaderEncoder {
 public:
  // Throws OptionsError where the options are out of range.
  explicit HeaderEncoder(const HeaderEncodeOptions& options = {});

  // The options it was made with; the charset is the encoder's copy.
  HeaderEncodeOptions options() const;

  // The encoder keeps nothing from one line to the next.
  bool converts_lines_apart() const { return true; }

  // A line that may stay as it is is held whole until its end: at most this many bytes, the
  // longest line RFC 5322 allows.
  static constexpr std::size_t longest_kept_line = 998;
  // feed() and finish() make progress whenever the output has room for this many bytes: a held
  // line is written in one step, encoded if it must be (words of a 40-character charset hold 9
  // escapes each).
  static constexpr std::size_t min_output = 9216;

  // Encodes from `in` into `out` until either runs out (or `out` has less than min_output left).
  Advance feed(std::span<const char> in, std::span<char> out);

  // Ends a last line that had no LF. Call once `feed` has taken all the input; returns the bytes
  // written to `out`, which needs min_output bytes of room.
  std::size_t finish(std::span<char> out);

  // Makes the encoder fresh again, as if just made, for another input.
  void reset();

 private:
  alignas(8) unsigned char state_[1152];
};

// How the header decoder reads.
struct HeaderDecodeOptions {
  // Non-null: strict, the output unchanged, each malformed word reported here.
  FaultSink* faults = nullptr;
  Reserved reserved{};
};

// Turns header lines back into text, fed one block at a time.
//
// Every encoded-word, "=?", a charset (an RFC 2231 language after '*' aside), '?', Q or B in either
// case, '?', the text and "?=", becomes the bytes it stands for in its charset, unconverted: in Q,
// '_' is a space and '=' and two hexadecimal digits (either case) a byte, and any other '=' stands
// for itself; in B, the text is base64. White space between two encoded-words is dropped (up to
// held_blanks bytes of it), and a line end followed by a space or a tab is dropped (the lines are
// unfolded). Everything else passes as it is, a word that is malformed (an encoding other than Q
// and B, a text that is not base64, no "?=" to end it, or longer than longest_read_word) included;
// a word's "=?" may stand anywhere. A strict decoder reports each malformed word at its first
// byte, and a word longer than longest_word, which is decoded all the same, as mail software
// writes them (Python's email package, up to 77 characters). The output, and the faults reported,
// are the same however the input is split.
//
// The state is held in place (copies go on from the same state); nothing is allocated.
class QPCONV_API HeaderDecoder {
 public:
  // Throws OptionsError where the options are out of range.
  explicit HeaderDecoder(const HeaderDecodeOptions& options = {});

  // The options it was made with.
  HeaderDecodeOptions options() const;

  // A word after a line end may take the white space before it, and the line end, away.
  bool converts_lines_apart() const { return false; }

  // A word is held until its end shows what it is: the longest held, and so decoded, is a line's
  // longest by RFC 5322.
  static constexpr std::size_t longest_read_word = 998;
  // White space after an encoded-word is held until what follows shows whether it is dropped: up
  // to this many bytes, beyond which it is written as it is.
  static constexpr std::size_t held_blanks = 64;
  // feed() and finish() make progress whenever the output has room for this many bytes: a step
  // writes at most the held white space and a word that turned out to be text.
  static constexpr std::size_t min_output = held_blanks + longest_read_word;

  // Decodes from `in` into `out` until either runs out (or `out` has less than min_output left).
  Advance feed(std::span<const char> in, std::span<char> out);

  // Writes what is held at the end of the input. Call once `feed` has taken all the input; returns
  // the bytes written to `out`, which needs min_output bytes of room.
  std::size_t finish(std::span<char> out);

  // Makes the decoder fresh again, as if just made, for another input (its faults from offset 0).
  void reset();

 private:
  alignas(8) unsigned char state_[1152];
};

// The most a header codec with `options` writes for `size` bytes of input, its finish included:
// never too small (for encoding, a loose bound: every byte as if it began a word of its own). Throw
// OptionsError as the codecs do.
QPCONV_API std::size_t encoded_max_length(std::size_t size, const HeaderEncodeOptions& options);
QPCONV_API std::size_t decoded_max_length(std::size_t size, const HeaderDecodeOptions& options);

}  // namespace qpconv
