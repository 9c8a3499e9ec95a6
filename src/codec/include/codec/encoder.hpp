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
struct BreakStep;

// How the encoder writes; the defaults give the form described below.
struct EncoderOptions {
  // CR and LF are data ("=0D", "=0A"): the lines are joined by soft line breaks only, and the
  // output ends with one, so that decoding gives back every byte.
  bool binary = false;
  // Space and tab stand as themselves, except where one would end an encoded line (before a line
  // end, or as the input's last byte outside binary mode), where it is escaped.
  bool compact = false;
  // No encoded line is longer than this, 4 to 76 (a value outside is taken as the nearer end):
  // a soft line break follows the byte that brings a line to width - 3 characters or more.
  int width = 76;
  // Printable characters escaped too.
  ByteSet escaped{};
  LineEnd line_end = LineEnd::crlf;
};

// Turns 8-bit text into Quoted-Printable, fed one block at a time.
//
// With the default options: a line is every byte up to its LF. '!' to '~' other than '=' stand as
// themselves, every other byte is written '=' and two uppercase hexadecimal digits. A soft line
// break ("=" CR LF) follows the byte that brings an encoded line to 73 characters or more, unless
// that byte is the line's last, so no encoded line exceeds 76 characters. CRs that end a line are
// dropped and every line ends in CR LF. The output is the same however the input is split into
// blocks.
class Encoder {
 public:
  // Runs on `path` where this processor runs it, else on encoder_path(): a codec never
  // runs instructions the processor lacks.
  explicit Encoder(Path path = encoder_path()) : Encoder(EncoderOptions{}, path) {}
  explicit Encoder(const EncoderOptions& options, Path path = encoder_path());

  // The path this encoder runs on.
  Path path() const { return path_; }

  // Whether a fresh encoder started after any LF writes what this one would there, so that blocks
  // of whole lines may be encoded apart: not in binary mode, where CR and LF are data and a line
  // goes on across them.
  bool converts_lines_apart() const { return !rules_.binary; }

  // The column at which a soft line break comes: the width less 3 (73 by default).
  int soft_break_column() const { return rules_.break_at; }

  // feed() and finish() make progress whenever the output has room for this many bytes: a step
  // writes at most 6 and may store 2 more that later steps overwrite.
  static constexpr std::size_t min_output = 8;

  // Encodes from `in` into `out` until either runs out (or `out` has less than min_output left).
  Advance feed(std::span<const char> in, std::span<char> out);

  // Ends a last line that had no LF (in binary mode: ends the output with a soft line break).
  // Call once `feed` has taken all the input; returns the bytes written to `out`, which needs
  // min_output bytes of room.
  std::size_t finish(std::span<char> out);

 private:
  // A byte's encoded form, stored with one 4-byte copy: the fourth byte is overwritten by whatever
  // comes next, so every byte is encoded without a branch on its class.
  struct Form {
    char text[3];
    unsigned char size;
  };

  // The options worked out once.
  struct Rules {
    explicit Rules(const EncoderOptions& options);

    std::array<Form, 256> forms;
    Form soft_break;
    Form line_end;
    // A soft line break follows the byte that brings a line to this many characters or more.
    int break_at;
    bool binary;
    bool compact;
    // Compact outside binary mode: a blank's form is known only when the next byte arrives.
    bool hold_blanks;
    bool lf;
    // Printable characters are escaped too: literals are not found by arithmetic alone.
    bool escapes_printables;
    // The literals for the SIMD kernels: byte b is one where bit b >> 4 of literal_rows[b & 15]
    // is set.
    alignas(16) char literal_rows[16];
    // Where soft line breaks fall among eight bytes of a narrow line, for the plain path and the
    // SIMD kernels alike; null for wider lines.
    const BreakStep* break_steps;
  };

  // Kept in a local copy while a block is encoded, so that stores to the output, which may alias
  // anything, do not force it back to memory after every byte.
  struct State {
    char* put(const Rules& rules, char* out, const Form& form);
    char* end_line(const Rules& rules, char* out);

    // Characters on the encoded line being built.
    int j = 0;
    // The last byte brought the line to `break_at` characters or more. Whether it gets a soft
    // line break is known only when the next byte arrives: the last byte of a line never gets one.
    bool break_due = false;
    // CRs not yet known to end the line: dropped if LF or the end of the input comes next,
    // encoded as "=0D" if any other byte does.
    std::uint64_t held_crs = 0;
    // A space or tab (compact, outside binary mode) escaped if the line ends next, standing as
    // itself if any other byte does; 0 for none. It comes before any held CRs.
    char held_blank = 0;
  };

  static Form escape(unsigned char c);

  // Runs the SIMD kernel of path_ while no CR (nor a blank) is held.
  void encode_chunks(Cursor& at, int& j, bool& break_due) const;

  // The plain path's loops for the bytes whose forms follow from the bytes alone, run while
  // nothing is held, eight bytes at a time: where lines are narrow, with the soft line breaks
  // among them from break_steps; else, block by block (`until` where the block whose method is
  // chosen ends, `copies` which), the literal runs copied between escapes or every form written,
  // reading no further than `end`. Each stops before a byte that needs the state machine, or
  // short of input or room.
  void encode_stepped(Cursor& at, State& s) const;
  void encode_wide(Cursor& at, State& s, const char*& until, bool& copies) const;
  void encode_copies(Cursor& at, State& s, const char* end) const;
  void encode_runs(Cursor& at, State& s, const char* end) const;

  Path path_;
  Rules rules_;
  State state;
};

}  // namespace codec
