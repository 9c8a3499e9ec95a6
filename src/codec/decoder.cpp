#include "codec/decoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "codec/cursor.hpp"
#include "codec/hex.hpp"
#include "codec/implementations.hpp"
#include "codec/white_space.hpp"
#include "codec/words.hpp"

namespace qpconv::detail {
namespace {

// Each byte's value as a hexadecimal digit, or 16 for a byte that is none.
constexpr auto digit_values = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    table[c] = static_cast<unsigned char>(is_hex(byte) ? H_to_O(byte) : 16);
  }
  return table;
}();

// Copies the bytes from `src` up to the first '=' or LF, or until either end is reached.
void copy_to_stop(const char*& src, char*& dst, const char* src_end, const char* dst_end) {
  while (src_end - src >= 8 && dst_end - dst >= 8) {
    const std::uint64_t word = words::load(src);
    std::memcpy(dst, &word, sizeof word);
    if (const std::uint64_t stops = words::equal(word, '=') | words::equal(word, '\n');
        stops != 0) {
      const int size = words::before_first(stops);
      src += size;
      dst += size;
      return;
    }
    src += 8;
    dst += 8;
  }
  while (src != src_end && dst != dst_end && *src != '=' && *src != '\n') *dst++ = *src++;
}

}  // namespace

Advance Decoder::feed(std::span<const char> in, std::span<char> out) {
  Cursor at(in, out);
  State s = state;
  // The input up to here has been searched for faults.
  const char* checked = at.src;
  // All from here is white space, once a copy has found it: the state machine holds it, where the
  // copies would take it back every time a release of it lets them go on.
  const char* white_to_end = at.src_end;
  while (at.can_take(min_output)) {
    if (s.escape == Escape::none && s.runs == 0 && at.src < white_to_end) {
      const char* until = at.src_end;
#if CODEC_SIMD
      if (path_ != Path::plain) {
        const char* const from = at.src;
        decode_chunks(at, s.line_open, checked);
        // Back to the kernel once the plain copy has got past what stopped it (and past a
        // stretch, where it stopped within a few bytes).
        until = kernel_again(from, at.src);
      }
#endif
      if (copy_plain(at, s.line_open, until, white_to_end)) continue;
      if (!at.can_take(min_output)) break;
    }
    step(s, at);
  }
  state = s;
  if (options_.faults != nullptr) fault_finder.take(*options_.faults, checked, at.src);
  return at.advance();
}

std::size_t Decoder::finish(std::span<char> out) {
  if (options_.faults != nullptr) fault_finder.finish(*options_.faults);
  char* dst = out.data();
  if (state.escape == Escape::digit) dst = release_digit(state, dst);
  if (state.line_open && options_.end_last_line) dst = end_line(state, dst);
  return static_cast<std::size_t>(dst - out.data());
}

#if CODEC_SIMD
void Decoder::decode_chunks(Cursor& at, bool& line_open, const char*& checked) {
  FaultSink* const sink = options_.faults;
  simd::DecodeRules rules{options_.line_end == LineEnd::crlf, nullptr};
  if (sink == nullptr) return run_kernel(row_of(path_)->decode, at, line_open, rules);
  // A strict kernel starts where the search has got to, with nothing pending in it.
  fault_finder.take(*sink, checked, at.src);
  checked = at.src;
  if (!fault_finder.at_rest()) return;
  simd::CleanScan scan{checked, fault_finder.column(), fault_finder.blanks()};
  rules.strict = &scan;
  run_kernel(row_of(path_)->decode, at, line_open, rules);
  fault_finder.took_checked(static_cast<std::uint64_t>(scan.checked - checked), scan.column,
                            scan.blanks);
  checked = scan.checked;
}
#endif

// While nothing is held, all but what the state machine must see: a '=' followed by white space
// up to the end of the input (a soft line break or not, by what ends the white space), one too
// near the end of the input to tell, and white space at the end of the input, from where it sets
// `white_to_end`. White space is copied as data and taken back if a line end follows, as most of
// it is followed by more of the line. Returns true if it stopped, with input left, after the
// first LF or '=' past `until`.
bool Decoder::copy_plain(Cursor& at, bool& line_open, const char* until,
                         const char*& white_to_end) {
  const bool crlf = options_.line_end == LineEnd::crlf;
  const char* src = at.src;
  char* dst = at.dst;
  // The output from here on is literals, copied one for one.
  char* literals = dst;
  bool more = false;
  for (;;) {
    copy_to_stop(src, dst, at.src_end, at.dst_end);
    if (src == at.src_end || dst == at.dst_end) break;
    if (*src == '\n') {
      if (crlf && at.dst_end - dst < 2) break;
      dst = drop_line_end_white_space(literals, dst);
      if (crlf) *dst++ = '\r';
      *dst++ = '\n';
      ++src;
    } else {
      if (at.src_end - src < 3) break;
      const auto next = static_cast<unsigned char>(src[1]),
                 after = static_cast<unsigned char>(src[2]);
      if ((digit_values[next] | digit_values[after]) < 16) {
        *dst++ = static_cast<char>(digit_values[next] << 4 | digit_values[after]);
        src += 3;
      } else if (next == '\n') {
        src += 2;  // a soft line break
      } else if (next == '\r' && after == '\n') {
        src += 3;
      } else if (is_white_space(next)) {
        // A soft line break padded with white space if a line end follows it, else data. Left to
        // the state machine where the input ends first, or the padding changes more often than
        // the hold takes.
        const char* const white_end = white_space_end(src + 1, at.src_end);
        if (white_end == at.src_end) break;
        if (*white_end == '\n') {
          if (runs_in(src + 1, white_end) > white_space_runs) break;
          src = white_end + 1;
        } else {
          const auto size = std::min(white_end - src, at.dst_end - dst);
          dst = std::copy_n(src, size, dst);
          src += size;
        }
      } else {
        *dst++ = '=';  // neither an escape nor a soft line break
        ++src;
      }
    }
    literals = dst;
    if (src > until) {
      more = src != at.src_end;
      break;
    }
  }
  // White space copied last may yet end the line: what a line end would drop is left for the
  // state machine to hold (the rest is data whatever follows).
  const bool at_end = src == at.src_end;
  char* const droppable = drop_line_end_white_space(literals, dst);
  src -= dst - droppable;
  dst = droppable;
  if (at_end) white_to_end = src;
  if (src != at.src) line_open = src[-1] != '\n';
  at.src = src;
  at.dst = dst;
  return more;
}

// Where the white space that ends `from` to `to` begins, which a line end after it drops: as the
// state machine holds it, in runs of one byte, at most white_space_runs of them, and writes out as
// data what outgrows the hold.
char* Decoder::drop_line_end_white_space(char* from, char* to) {
  const char* const start = white_space_start(from, to);
  // No more runs than bytes.
  if (static_cast<std::size_t>(to - start) <= white_space_runs) return from + (start - from);
  const std::uint64_t runs = runs_in(start, to);
  const char* const held =
      runs <= white_space_runs
          ? start
          : after_runs(start, to, (runs - 1) / white_space_runs * white_space_runs);
  return from + (held - from);
}

// One step on the byte at `at.src`, or on the run of white space that begins there. A byte that
// shows what is held to be data is read again once that is written out, which may take several
// steps.
void Decoder::step(State& s, Cursor& at) {
  const auto c = static_cast<unsigned char>(*at.src);
  if (s.escape == Escape::digit && !is_hex(c)) {
    // Not an escape after all: "=" and the digit stand for themselves, and `c` is read afresh.
    at.dst = release_digit(s, at.dst);
    return;
  }
  if (c == '\n') {
    at.dst = end_line(s, at.dst);
    ++at.src;
    return;
  }
  s.line_open = true;
  if (s.escape == Escape::digit) {
    *at.dst++ = static_cast<char>(H_to_O(static_cast<unsigned char>(s.high)) << 4 | H_to_O(c));
    s.escape = Escape::none;
  } else if (is_white_space(c)) {
    // Held until the end of the line or another byte shows what it is.
    const auto run = at.run_of(static_cast<char>(c));
    if (!hold_white_space(s, static_cast<char>(c), run)) {
      at.dst = release_held(s, at.dst, at.dst_end);
      return;
    }
    at.src += run;
    return;
  } else if (s.escape == Escape::equals && s.runs == 0 && is_hex(c)) {
    s.high = static_cast<char>(c);
    s.escape = Escape::digit;
  } else if (s.escape != Escape::none || s.runs > 0) {
    at.dst = release_held(s, at.dst, at.dst_end);
    return;
  } else if (c == '=') {
    s.escape = Escape::equals;
  } else {
    *at.dst++ = static_cast<char>(c);
  }
  ++at.src;
}

// Adds `count` bytes `c` to the held white space; false when the hold is full.
bool Decoder::hold_white_space(State& s, char c, std::uint64_t count) {
  if (s.runs > 0 && held_runs[s.runs - 1].byte == c) {
    held_runs[s.runs - 1].count += count;
    return true;
  }
  if (s.runs == held_runs.size()) return false;
  held_runs[s.runs++] = {c, count};
  return true;
}

// A byte other than white space follows what is held, so none of it ended the line: a held '='
// stands for itself, and the white space is data. Writes what fits before `end`; the release is
// over when nothing is held.
char* Decoder::release_held(State& s, char* out, const char* end) {
  if (s.escape == Escape::equals) {
    *out++ = '=';
    s.escape = Escape::none;
  }
  while (released < s.runs && out != end) {
    Run& run = held_runs[released];
    const auto size = static_cast<std::size_t>(
        std::min<std::uint64_t>(run.count, static_cast<std::size_t>(end - out)));
    out = std::fill_n(out, size, run.byte);
    run.count -= size;
    if (run.count == 0) ++released;
  }
  if (released == s.runs) s.runs = released = 0;
  return out;
}

// A '=' and one digit that turned out to be no escape stand for themselves.
char* Decoder::release_digit(State& s, char* out) {
  *out++ = '=';
  *out++ = s.high;
  s.escape = Escape::none;
  return out;
}

char* Decoder::end_line(State& s, char* out) const {
  // A '=' still held here is a soft line break: the logical line goes on, and no LF is written.
  const bool soft_link = s.escape == Escape::equals;
  if (!soft_link) {
    if (options_.line_end == LineEnd::crlf) *out++ = '\r';
    *out++ = '\n';
  }
  s.escape = Escape::none;
  s.runs = 0;
  s.line_open = false;
  return out;
}

}  // namespace qpconv::detail
