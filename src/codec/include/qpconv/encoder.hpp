#pragma once

#include <array>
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
class Encoder;
}

// What Encoder::skip() over a stretch of input does to an encoder, from whatever state it is in,
// worked out from the stretch and the options alone (Encoder::plan_skip), so that the stretches
// of a long line, or of a binary encoding, are each worked out on a thread of their own at the
// same time, and one encoder then skips them one after another in a few steps each. A small
// value that holds nothing of the input.
class SkipPlan {
 public:
  // The plan of no input.
  SkipPlan() = default;

 private:
  friend class detail::Encoder;
  // The stretch has a byte other than CR, whose forms follow what an encoder holds before it.
  bool has_forms_ = false;
  // What an encoder holds at its end: a blank before its last CRs, and those CRs.
  char held_blank_ = 0;
  std::uint64_t held_crs_ = 0;
  // For each number of characters of the line before the stretch (after the held bytes' forms),
  // the characters of the line after it.
  std::array<unsigned char, max_width> columns_{};
};

// How the encoder writes; the defaults give the form described below.
struct EncodeOptions {
  // CR and LF are data ("=0D", "=0A"): the lines are joined by soft line breaks only, and the
  // output ends with one, so that decoding gives back every byte.
  bool binary = false;
  // Space and tab stand as themselves, except where one would end an encoded line (before a line
  // end, or as the input's last byte outside binary mode), where it is escaped.
  bool compact = false;
  // No encoded line is longer than this, min_width to max_width: a soft line break follows the
  // byte that brings a line to width - 3 characters or more.
  int width = max_width;
  // Characters escaped too (a space or a tab escaped even where `compact` lets blanks stand).
  ByteSet escaped{};
  LineEnd line_end = LineEnd::crlf;
  // No soft line break inside a well-formed UTF-8 sequence (2 to 4 bytes, by RFC 3629): where one
  // would fall between two of its bytes, the line breaks before its first byte instead, so that
  // every line decodes to whole characters. Other bytes are single bytes, as without it. A
  // sequence too long for a line of its own (of n bytes, on a width below 3n + 1) breaks as any
  // bytes do.
  bool utf8 = false;
  Reserved reserved{};

  bool operator==(const EncodeOptions&) const = default;
};

// Turns 8-bit text into Quoted-Printable, fed one block at a time.
//
// With the default options: a line is every byte up to its LF. '!' to '~' other than '=' stand as
// themselves, every other byte is written '=' and two uppercase hexadecimal digits. A soft line
// break ("=" CR LF) follows the byte that brings an encoded line to 73 characters or more, unless
// that byte is the line's last, so no encoded line exceeds 76 characters. CRs that end a line are
// dropped and every line ends in CR LF. The output is the same however the input is split into
// blocks.
//
// An encoder is a small handle: the tables its options make are built once and shared by every
// encoder of the same options, and its state lives apart. Copies go on from the same state (an
// assignment to an encoder allocates nothing); feeding and skipping allocate nothing. A
// moved-from encoder may only be assigned to or destroyed.
class QPCONV_API Encoder {
 public:
  // Runs on `path` where this processor runs it, else on encoder_path(): a codec never
  // runs instructions the processor lacks. Throws OptionsError where the options are out of range.
  explicit Encoder(Path path = encoder_path());
  explicit Encoder(const EncodeOptions& options, Path path = encoder_path());
  Encoder(const Encoder& other);
  Encoder(Encoder&& other) noexcept;
  Encoder& operator=(const Encoder& other);
  Encoder& operator=(Encoder&& other) noexcept;
  ~Encoder();

  // The path this encoder runs on, and the options it was made with.
  Path path() const;
  const EncodeOptions& options() const;

  // Whether a fresh encoder started after any LF writes what this one would there, so that blocks
  // of whole lines may be encoded apart: not in binary mode, where CR and LF are data and a line
  // goes on across them.
  bool converts_lines_apart() const;

  // feed() and finish() make progress whenever the output has room for this many bytes: a step
  // writes at most 6 and may store 2 more that later steps overwrite, and a finish writes up to
  // 15 (with `utf8`, the bytes of a sequence that the end cut short, a soft line break among
  // them, and the last line end or soft line break).
  static constexpr std::size_t min_output = 16;

  // Encodes from `in` into `out` until either runs out (or `out` has less than min_output left).
  Advance feed(std::span<const char> in, std::span<char> out);

  // Ends a last line that had no LF (in binary mode: ends the output with a soft line break).
  // Call once `feed` has taken all the input; returns the bytes written to `out`, which needs
  // min_output bytes of room.
  std::size_t finish(std::span<char> out);

  // Makes the encoder fresh again, as if just made, for another input.
  void reset();

  // Moves the encoder on over `in` as feeding it would, writing nothing: what it encodes next
  // goes on from there, so that a copy of it made now encodes the input after `in` as it would.
  // It only works out where the soft line breaks fall, several times faster than encoding (but
  // with utf8, where it encodes and throws the output away), so that the blocks of a long line
  // (or of a binary encoding) can be encoded apart, each by a copy started from the state at its
  // start.
  void skip(std::span<const char> in);

  // Whether plan_skip() works a skip out apart from the encoder's state: not with utf8, where the
  // soft line breaks depend on the UTF-8 sequences that the state may hold.
  bool plans_skips() const;

  // What skip(in) does, whatever the state: worked out from `in` and the options alone, as the
  // walks from every column a line may have before it, until they meet (in text, within a few
  // tens of kilobytes), then as skip() walks, so that the plans of many stretches are made at the
  // same time, each on its own thread, by encoders of the same options. Allocates nothing.
  // Throws std::logic_error unless plans_skips().
  SkipPlan plan_skip(std::span<const char> in) const;

  // Moves the encoder on as skip() over the stretch of `plan` would, in a few steps: a plan made
  // by an encoder of the same options.
  void skip(const SkipPlan& plan);

 private:
  std::unique_ptr<detail::Encoder> core_;
};

// The most an encoder with `options` writes for `size` bytes of input, its finish included: never
// too small, and over the worst case by at most the one soft line break that ends a line
// left short. Throws OptionsError as the encoder does.
QPCONV_API std::size_t encoded_max_length(std::size_t size, const EncodeOptions& options = {});

// The whole encoding of `text` on encoder_path(). Throws OptionsError as the encoder does.
QPCONV_API std::string encode(std::string_view text, const EncodeOptions& options = {});

}  // namespace qpconv
