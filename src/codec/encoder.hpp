#pragma once

// Inside the library: the encoder's state machine, its tables and its state, behind the handle
// of qpconv/encoder.hpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "codec/simd/kernels.hpp"
#include "qpconv/advance.hpp"
#include "qpconv/encoder.hpp"
#include "qpconv/options.hpp"
#include "qpconv/path.hpp"

namespace qpconv::detail {

class Cursor;

// The encoder of qpconv::Encoder, which checks the options first (see there for what it writes).
// The tables of a set of options are built once and shared by the encoders of those options.
class Encoder {
 public:
  // Runs on `path` where this processor runs it, else on encoder_path(): a codec never
  // runs instructions the processor lacks.
  Encoder(const EncodeOptions& options, Path path);

  Path path() const { return path_; }
  const EncodeOptions& options() const { return tables_->options; }

  bool converts_lines_apart() const { return !rules_->binary; }

  static constexpr std::size_t min_output = qpconv::Encoder::min_output;

  Advance feed(std::span<const char> in, std::span<char> out);
  std::size_t finish(std::span<char> out);
  void reset() { state = State{}; }
  void skip(std::span<const char> in);
  bool plans_skips() const { return !rules_->utf8; }
  SkipPlan plan_skip(std::span<const char> in) const;
  void skip(const SkipPlan& plan);

 private:
  // A byte's encoded form, stored with one 4-byte copy: the fourth byte is overwritten by whatever
  // comes next, so every byte is encoded without a branch on its class.
  struct Form {
    char text[3];
    unsigned char size;
  };

  // The options worked out once.
  struct Rules {
    explicit Rules(const EncodeOptions& options);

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
    // No soft line break inside a well-formed UTF-8 sequence.
    bool utf8;
    // Printable characters are escaped too: literals are not found by arithmetic alone.
    bool escapes_printables;
    // Where soft line breaks fall among eight bytes of a narrow line, for the plain path and the
    // SIMD kernels alike; null for wider lines.
    const BreakStep* break_steps;
    // The same options as the SIMD kernels take them.
    simd::EncodeRules kernel;
  };

  // Kept in a local copy while a block is encoded, so that stores to the output, which may alias
  // anything, do not force it back to memory after every byte.
  struct State {
    bool holds_nothing() const { return held_crs == 0 && held_blank == 0 && sequence_size == 0; }
    char* put(const Rules& rules, char* out, const Form& form);
    char* end_line(const Rules& rules, char* out);
    // Puts `c`, or holds it where it begins a UTF-8 sequence that a soft line break would part.
    char* take(const Rules& rules, char* out, unsigned char c);
    // Whether `c` goes on with the held sequence; if not, the sequence is known whole or cut
    // short, and put_held() puts its bytes out one a step, before `c` is read again.
    bool holds_on(unsigned char c);
    char* put_held(const Rules& rules, char* out);
    // Takes back the forms of the last `bytes` bytes put, escapes all on the line being built (a
    // UTF-8 sequence that a loop hands to the state machine): returns their size.
    std::size_t take_back(std::size_t bytes) {
      if (bytes > 0) {
        column -= static_cast<int>(3 * bytes);
        // A soft line break due before them is written.
        break_due = false;
      }
      return 3 * bytes;
    }

    // Characters on the encoded line being built.
    int column = 0;
    // The last byte brought the line to `break_at` characters or more. Whether it gets a soft
    // line break is known only when the next byte arrives: the last byte of a line never gets one.
    bool break_due = false;
    // CRs not yet known to end the line: dropped if LF or the end of the input comes next,
    // encoded as "=0D" if any other byte does.
    std::uint64_t held_crs = 0;
    // A space or tab (compact, outside binary mode) escaped if the line ends next, standing as
    // itself if any other byte does; 0 for none. It comes before any held CRs.
    char held_blank = 0;
    // With `utf8`, the bytes of a UTF-8 sequence whose lead came where a soft line break would
    // part the sequence, the lead in the lowest byte: held until the sequence is known whole (the
    // line then breaks before it) or cut short (its bytes are then bytes as any others). Nothing
    // else is held with them.
    std::uint32_t sequence = 0;
    std::uint8_t sequence_size = 0;
    bool sequence_known = false;
  };

  static Form escape(unsigned char c);

  // The pass with `utf8`: where a soft line break falls depends on the UTF-8 sequences that the
  // bytes make, so that the bytes are encoded, and the output thrown away.
  void skip_by_encoding(std::span<const char> in);
  // What a stretch leaves held at its end, from `held` on: a blank before its last CRs (0 for
  // none), and how many CRs. Where it has bytes but CRs (`forms`), the forms of the bytes before
  // `held` follow what was held before the stretch.
  struct HeldEnd {
    const char* held;
    bool forms;
    char blank;
    std::uint64_t crs;
  };
  HeldEnd held_end(std::span<const char> in) const;
  // The state moved on over a stretch: with the forms of bytes other than CR (`forms`), a line of
  // `column` characters after the held bytes' forms has column_after(column) after the stretch's;
  // `blank` and `crs` are held at its end.
  template <class ColumnAfter>
  void move_on(bool forms, char blank, std::uint64_t crs, ColumnAfter column_after);
  // walk() from every column a line may have, to break_at + 2: columns[c] from c.
  void walk_every(const char* from, const char* to, unsigned char* columns) const;

  // The characters of the line after the forms of the bytes from `from` to `to` (an LF outside
  // binary mode starting a new line), on a line of `column` characters before them.
  int walk(int column, const char* from, const char* to) const;
  // Marks the escapes of `bytes` bytes from `from`, a whole number of words: bit k of marks[i]
  // for byte 8i + k. Returns where the line after the last LF among them starts (outside binary
  // mode), 0 if there is none.
  std::size_t mark_escapes(const char* from, std::size_t bytes, unsigned char* marks) const;
  // The same for any multiple of 8 bytes, by the path's kernel where it has one.
  std::size_t mark(const char* from, std::size_t bytes, unsigned char* marks) const;

  // Runs the SIMD kernel of path_ while no CR (nor a blank) is held.
  void encode_chunks(Cursor& at, int& column, bool& break_due) const;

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

  // The options and what they make, shared by every encoder of the same options.
  struct Tables {
    explicit Tables(const EncodeOptions& given) : options(given), rules(given) {}

    EncodeOptions options;
    Rules rules;
  };
  // Those of `options`, built where no encoder of the last few sets of options asked for has them.
  static std::shared_ptr<const Tables> tables_for(const EncodeOptions& options);

  Path path_;
  std::shared_ptr<const Tables> tables_;
  // tables_'s rules, pointed to rather than referred to, so that an encoder is assigned in place.
  const Rules* rules_;
  State state;
};

}  // namespace qpconv::detail
