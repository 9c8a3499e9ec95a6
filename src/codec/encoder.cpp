#include "codec/encoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "codec/break_step.hpp"
#include "codec/cursor.hpp"
#include "codec/encode_method.hpp"
#include "codec/hex.hpp"
#include "codec/implementations.hpp"
#include "codec/utf8.hpp"
#include "codec/words.hpp"
#include "qpconv/options.hpp"

namespace qpconv::detail {
namespace {

constexpr bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// Whether `c` stands for itself under `options`.
bool literal(const EncodeOptions& options, unsigned char c) {
  if (options.escaped.contains(c)) return false;
  return (c >= '!' && c <= '~' && c != '=') || (options.compact && is_blank(c));
}

// Eight bytes of input as the plain path reads them.
struct WordMarks {
  // Those the state machine must take: a line end outside binary mode and, where blanks are
  // held, a blank just before one.
  std::uint64_t stops;
  // Those escaped by the rules for '!' to '~' and blanks alone (escaped printables aside).
  std::uint64_t escapes;
};

// The marks of the eight bytes at `src`, read with the byte after them, where blanks stand as
// themselves if `compact`, CR and LF are data if `binary`, and a blank is held before a line end
// in compact mode outside binary mode. Compact mode is a branch of its own, so that the other
// modes never test for blanks.
[[gnu::always_inline]] inline WordMarks marks_of(const char* src, bool compact, bool binary) {
  const std::uint64_t word = words::load(src);
  const std::uint64_t low7 = word & ~words::high_bits, ascii = ~word & words::high_bits;
  const std::uint64_t escapes = ~words::literal_marks(low7, ascii, 0) & words::high_bits;
  const std::uint64_t ends =
      binary ? 0 : (words::low7_equal(low7, '\n') | words::low7_equal(low7, '\r')) & ascii;
  if (!compact) return {ends, escapes};
  const std::uint64_t blanks = words::blank_marks(low7, ascii);
  if (binary) return {0, escapes & ~blanks};
  // A blank just before a line end, within the word or as its last byte, is held.
  const std::uint64_t next_ends = src[8] == '\n' || src[8] == '\r' ? words::high_bits : 0;
  const std::uint64_t before_ends = std::endian::native == std::endian::little
                                        ? ends >> 8 | (next_ends & 1ull << 63)
                                        : ends << 8 | (next_ends & 0x80);
  return {ends | (blanks & before_ends), escapes & ~blanks};
}

// The bytes of the line end at `src`, LF or CR LF, that the plain path's loops take themselves
// while nothing is held; 0 for a byte that the state machine must take (other CRs, and a blank
// that may end a line).
unsigned line_end_at(const char* src) {
  if (src[0] == '\n') return 1;
  return src[0] == '\r' && src[1] == '\n' ? 2 : 0;
}

// With `utf8`, where a soft line break is due before `src`: how many of the bytes before it, none
// before `from`, are those of a UTF-8 sequence that it may part (one that the byte at `src`
// continues), for the state machine to take; 0 for none.
std::size_t parted_bytes(const char* src, const char* from) {
  return utf8::is_continuation(static_cast<unsigned char>(*src)) ? utf8::open_bytes(src, from) : 0;
}

// Of eight bytes at `src` with soft line breaks before those of `breaks` (bit k: byte k), the
// first break that may part a UTF-8 sequence begun at `from` or after: where the sequence's lead
// is, counted from `src` (below 0 in the bytes before them); 8 for none.
std::ptrdiff_t parted_lead(const char* src, unsigned breaks, const char* from) {
  for (; breaks != 0; breaks &= breaks - 1) {
    const int k = std::countr_zero(breaks);
    if (const std::size_t back = parted_bytes(src + k, from); back > 0) {
      return k - static_cast<std::ptrdiff_t>(back);
    }
  }
  return 8;
}

// Where soft line breaks fall among eight bytes of a line `width` characters wide, for each set
// of escapes among them and each column before them.
template <int width>
const BreakStep* steps_for() {
  static const auto table = [] {
    const int break_at = width - 3;
    std::array<BreakStep, 256 * width> steps{};
    BreakStep* step = steps.data();
    for (unsigned escapes = 0; escapes < 256; ++escapes) {
      for (int start = 0; start < width; ++start) {
        int column = start;
        unsigned fours[2] = {}, breaks = 0;
        for (unsigned k = 0; k < 8; ++k) {
          if (column >= break_at) {
            fours[k / 4] |= 1u << (4 + k % 4);
            breaks |= 1u << k;
            column = 0;
          }
          const bool escaped = (escapes >> k & 1) != 0;
          fours[k / 4] |= static_cast<unsigned>(escaped) << k % 4;
          column += escaped ? 3 : 1;
        }
        *step++ = {static_cast<std::uint8_t>(fours[0]), static_cast<std::uint8_t>(fours[1]),
                   static_cast<std::uint8_t>(breaks), static_cast<std::uint8_t>(column)};
      }
    }
    return steps;
  }();
  return table.data();
}

template <int... widths>
constexpr auto steps_by_width(std::integer_sequence<int, widths...>) {
  return std::array<const BreakStep* (*)(), sizeof...(widths)>{steps_for<min_width + widths>...};
}

}  // namespace

const BreakStep* break_steps(int width) {
  // Each width's table is built the first time an encoder asks for it, once for every thread.
  static constexpr auto tables =
      steps_by_width(std::make_integer_sequence<int, widest_stepped - min_width + 1>{});
  return tables[static_cast<std::size_t>(width - min_width)]();
}

namespace {

// What the `bytes` bytes from `src` hold, a whole number of words, as the choice of the plain
// path's method needs it: it has no method of its own for short lines.
Tally tally_of(const char* src, std::size_t bytes, bool compact) {
  unsigned escapes = 0;
  for (std::size_t at = 0; at + 8 <= bytes; at += 8) {
    const std::uint64_t word = words::load(src + at);
    const std::uint64_t low7 = word & ~words::high_bits, ascii = ~word & words::high_bits;
    const std::uint64_t blanks = compact ? words::blank_marks(low7, ascii) : 0;
    escapes += static_cast<unsigned>(
        words::count(~words::literal_marks(low7, ascii, blanks) & words::high_bits));
  }
  return {static_cast<unsigned>(bytes), escapes, 0};
}

}  // namespace

Encoder::Rules::Rules(const EncodeOptions& options)
    : forms(),
      soft_break(options.line_end == LineEnd::crlf ? Form{{'=', '\r', '\n'}, 3}
                                                   : Form{{'=', '\n', 0}, 2}),
      line_end(options.line_end == LineEnd::crlf ? Form{{'\r', '\n', 0}, 2}
                                                 : Form{{'\n', 0, 0}, 1}),
      break_at(options.width - 3),
      binary(options.binary),
      compact(options.compact),
      hold_blanks(options.compact && !options.binary),
      lf(options.line_end == LineEnd::lf),
      utf8(options.utf8),
      escapes_printables(!options.escaped.empty()),
      break_steps(by_steps(break_at + 3) ? detail::break_steps(break_at + 3) : nullptr),
      kernel{{}, break_at, binary, compact, lf, utf8, break_steps} {
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    const bool stands = literal(options, byte);
    forms[c] = stands ? Form{{static_cast<char>(byte), 0, 0}, 1} : escape(byte);
    // Byte b stands as itself where bit b >> 4 of literal_rows[b & 15] is set.
    char& row = kernel.literal_rows[c & 15];
    if (stands) row = static_cast<char>(row | 1 << (c >> 4));
  }
}

Encoder::Encoder(const EncodeOptions& options, Path path)
    : path_(runs_here(path) ? path : encoder_path()),
      tables_(tables_for(options)),
      rules_(&tables_->rules) {}

Encoder::Form Encoder::escape(unsigned char c) {
  return {{'=', O_to_H(c >> 4u), O_to_H(c & 15u)}, 3};
}

// Inlined into feed(), which calls it after every byte the state machine takes.
[[gnu::always_inline]] inline void Encoder::encode_wide(Cursor& at, State& s, const char*& until,
                                                        bool& copies) const {
  const auto input = static_cast<std::size_t>(at.src_end - at.src);
  if (at.src >= until) {
    const std::size_t bytes = std::min<std::size_t>(input, method_block) / 8 * 8;
    // A quarter of the kernels' sample: a word's tests cost as much as a vector's.
    const std::size_t sample = std::min<std::size_t>(bytes, method_sample / 4);
    // The plain path's word arithmetic finds only the rules' own escapes.
    copies = !rules_->escapes_printables &&
             method_for(tally_of(at.src, sample, rules_->compact)) == Method::copies;
    until = at.src + bytes;
  }
  // The method reads up to two words past the block it takes.
  const char* const end = at.src + std::min(input, static_cast<std::size_t>(until - at.src) + 16);
  if (copies) {
    encode_copies(at, s, end);
  } else {
    encode_runs(at, s, end);
  }
}

Advance Encoder::feed(std::span<const char> in, std::span<char> out) {
  Cursor at(in, out);
  State s = state;
  const Rules& rules = *rules_;
  // The block of input whose plain method is chosen, and whether it is copies.
  const char* chosen_until = at.src;
  bool copies = false;
  // Where the kernel is tried again after it stopped within a few bytes of its start.
  const char* kernel_from = at.src;
  while (at.can_take(min_output)) {
    if (s.holds_nothing()) {
#if CODEC_SIMD
      if (path_ != Path::plain && at.src >= kernel_from) {
        const char* const from = at.src;
        encode_chunks(at, s.column, s.break_due);
        kernel_from = kernel_again(from, at.src);
      }
#endif
      if (rules.break_steps != nullptr) {
        encode_stepped(at, s);
      } else {
        encode_wide(at, s, chosen_until, copies);
      }
      if (!at.can_take(min_output)) break;
    }
    const auto c = static_cast<unsigned char>(*at.src);
    if (s.sequence_size != 0) {
      if (s.holds_on(c)) {
        ++at.src;
      } else {
        at.dst = s.put_held(rules, at.dst);
      }
      continue;
    }
    if (rules.binary) {
      at.dst = s.take(rules, at.dst, c);
    } else if (c == '\n') {
      if (s.held_blank != 0) {
        // The blank would end the line: escaped.
        at.dst = s.put(rules, at.dst, escape(static_cast<unsigned char>(s.held_blank)));
        s.held_blank = 0;
        continue;
      }
      at.dst = s.end_line(rules, at.dst);
    } else if (c == '\r') {
      const auto run = at.run_of('\r');
      s.held_crs += run;
      at.src += run;
      continue;
    } else if (s.held_blank != 0) {
      // A byte other than LF follows, so the blank stands as itself; `c` is read again.
      at.dst = s.put(rules, at.dst, rules.forms[static_cast<unsigned char>(s.held_blank)]);
      s.held_blank = 0;
      continue;
    } else if (s.held_crs > 0) {
      // A byte other than LF follows: the held CRs were data. Put one per step, so that a step
      // writes a bounded amount; `c` is taken once they are all out.
      --s.held_crs;
      at.dst = s.put(rules, at.dst, rules.forms['\r']);
      continue;
    } else if (rules.hold_blanks && is_blank(c) && rules.forms[c].size == 1) {
      s.held_blank = static_cast<char>(c);
    } else {
      at.dst = s.take(rules, at.dst, c);
    }
    ++at.src;
  }
  state = s;
  return at.advance();
}

void Encoder::encode_copies(Cursor& at, State& s, const char* end) const {
  const Rules& rules = *rules_;
  // A step stores a soft line break, up to eight forms of three bytes, a line end, and eight
  // bytes of scratch.
  constexpr std::ptrdiff_t room = 3 + 8 * 3 + 2 + 8;
  // Kept here, as stores to the output may alias the rules.
  const int break_at = rules.break_at;
  const bool utf8 = rules.utf8;
  State st = s;
  const char* src = at.src;
  char* dst = at.dst;
  // The literal run after any byte of a word is copied as eight bytes.
  while (end - src >= 16 && at.dst_end - dst >= room) {
    const WordMarks marks = marks_of(src, rules.compact, rules.binary);
    const auto taken = static_cast<unsigned>(words::before_first(marks.stops));
    if (taken > 0) {
      const std::uint64_t escapes = marks.escapes & words::first(taken);
      const int size = static_cast<int>(taken) + 2 * words::count(escapes);
      if (st.break_due) {
        // A byte follows on the line, so the soft line break is due now.
        if (const std::size_t back = utf8 ? parted_bytes(src, at.src) : 0; back > 0) {
          dst -= st.take_back(back);
          src -= back;
          break;
        }
        std::memcpy(dst, &rules.soft_break, sizeof(Form));
        dst += rules.soft_break.size;
        st.column = 0;
        st.break_due = false;
      }
      if (st.column + size >= break_at) {
        // The forms may bring the line to the soft line break's column: one at a time up to the
        // one that does, and the next line a word at a time again.
        unsigned k = 0;
        while (k < taken && !st.break_due) {
          dst = st.put(rules, dst, rules.forms[static_cast<unsigned char>(src[k++])]);
        }
        src += k;
        continue;
      }
      // Each literal run copied as eight bytes, those past it scratch, and each escape after it.
      unsigned from = 0;
      for (std::uint64_t order = words::in_memory_order(escapes); order != 0; order &= order - 1) {
        const auto escape = static_cast<unsigned>(std::countr_zero(order) / 8);
        std::memcpy(dst, src + from, 8);
        dst += escape - from;
        std::memcpy(dst, &rules.forms[static_cast<unsigned char>(src[escape])], sizeof(Form));
        dst += 3;
        from = escape + 1;
      }
      std::memcpy(dst, src + from, 8);
      dst += taken - from;
      st.column += size;
      src += taken;
      if (taken == 8) continue;
    }
    const unsigned line_end = line_end_at(src);
    if (line_end == 0) break;
    dst = st.end_line(rules, dst);
    src += line_end;
  }
  if (utf8) {
    const std::size_t back = utf8::open_bytes(src, at.src);
    dst -= st.take_back(back);
    src -= back;
  }
  at.src = src;
  at.dst = dst;
  s = st;
}

void Encoder::encode_runs(Cursor& at, State& s, const char* end) const {
  const Rules& rules = *rules_;
  // A step stores eight forms of up to three bytes, four bytes each, and up to a soft line
  // break before each.
  constexpr std::ptrdiff_t room = 8 * (3 + 3) + 1;
  // Kept here, as stores to the output may alias the rules.
  const int break_at = rules.break_at;
  const bool utf8 = rules.utf8;
  State st = s;
  const char* src = at.src;
  char* dst = at.dst;
  while (end - src > 8 && at.dst_end - dst >= room) {
    const WordMarks marks = marks_of(src, rules.compact, rules.binary);
    auto taken = static_cast<unsigned>(words::before_first(marks.stops));
    if (taken == 0) {
      const unsigned line_end = line_end_at(src);
      if (line_end == 0) break;
      dst = st.end_line(rules, dst);
      src += line_end;
      continue;
    }
    // The size of their forms.
    int size = 0;
    if (rules.escapes_printables) {
      for (unsigned k = 0; k < taken; ++k) {
        size += rules.forms[static_cast<unsigned char>(src[k])].size;
      }
    } else {
      size = static_cast<int>(taken) + 2 * words::count(marks.escapes & words::first(taken));
    }
    if (st.break_due) {
      // A byte follows on the line, so the soft line break is due now.
      if (const std::size_t back = utf8 ? parted_bytes(src, at.src) : 0; back > 0) {
        dst -= st.take_back(back);
        src -= back;
        break;
      }
      std::memcpy(dst, &rules.soft_break, sizeof(Form));
      dst += rules.soft_break.size;
      st.column = 0;
      st.break_due = false;
    }
    if (st.column + size >= break_at) {
      // The forms may bring the line to the soft line break's column: one at a time up to the
      // one that does, and the next line a word at a time again.
      unsigned k = 0;
      while (k < taken && !st.break_due) {
        dst = st.put(rules, dst, rules.forms[static_cast<unsigned char>(src[k++])]);
      }
      taken = k;
    } else {
      // None brings the line to the soft line break's column: every form of the word written
      // without a test, those past the stop as scratch.
      char* out = dst;
      for (unsigned k = 0; k < 8; ++k) {
        const Form& form = rules.forms[static_cast<unsigned char>(src[k])];
        std::memcpy(out, &form, sizeof form);
        out += form.size;
      }
      dst += size;
      st.column += size;
    }
    src += taken;
  }
  if (utf8) {
    const std::size_t back = utf8::open_bytes(src, at.src);
    dst -= st.take_back(back);
    src -= back;
  }
  at.src = src;
  at.dst = dst;
  s = st;
}

void Encoder::encode_stepped(Cursor& at, State& s) const {
  const Rules& rules = *rules_;
  // A step stores eight forms of up to three bytes, four bytes each, and up to a soft line
  // break before each.
  constexpr std::ptrdiff_t room = 8 * (3 + 3) + 1;
  // Kept here, as stores to the output may alias the rules.
  const int break_at = rules.break_at;
  const bool utf8 = rules.utf8;
  const auto width = static_cast<unsigned>(break_at + 3);
  const Form soft_break = rules.soft_break;
  State st = s;
  const char* src = at.src;
  char* dst = at.dst;
  while (at.src_end - src > 8 && at.dst_end - dst >= room) {
    const WordMarks marks = marks_of(src, rules.compact, rules.binary);
    const auto taken = static_cast<unsigned>(words::before_first(marks.stops));
    if (taken < 8) {
      // The line goes on up to the stop a form at a time, for the state machine to take it (or
      // up to a soft line break that may part a sequence).
      unsigned k = 0;
      for (; k < taken && !(utf8 && st.break_due && parted_bytes(src + k, at.src) > 0); ++k) {
        dst = st.put(rules, dst, rules.forms[static_cast<unsigned char>(src[k])]);
      }
      src += k;
      break;
    }
    unsigned escapes = 0;
    if (rules.escapes_printables) {
      for (unsigned k = 0; k < 8; ++k) {
        escapes |= (rules.forms[static_cast<unsigned char>(src[k])].size > 1 ? 1u : 0u) << k;
      }
    } else {
      escapes = words::mark_bits(marks.escapes);
    }
    // A line left at a soft line break's column has break_at characters or more: its step puts
    // that break too.
    const BreakStep step = rules.break_steps[escapes * width + static_cast<unsigned>(st.column)];
    if (utf8 && step.breaks != 0) {
      // A soft line break that may part a sequence: the bytes before its lead go a form at a
      // time, and the state machine takes the sequence.
      if (const std::ptrdiff_t lead = parted_lead(src, step.breaks, at.src); lead < 8) {
        for (std::ptrdiff_t k = 0; k < lead; ++k) {
          dst = st.put(rules, dst, rules.forms[static_cast<unsigned char>(src[k])]);
        }
        src += std::max<std::ptrdiff_t>(lead, 0);
        break;
      }
    }
    for (unsigned k = 0; k < 8; ++k) {
      std::memcpy(dst, &soft_break, sizeof(Form));
      dst += (step.breaks >> k & 1u) * soft_break.size;
      const Form& form = rules.forms[static_cast<unsigned char>(src[k])];
      std::memcpy(dst, &form, sizeof form);
      dst += form.size;
    }
    st.column = step.column_after;
    st.break_due = st.column >= break_at;
    src += 8;
  }
  if (utf8) {
    const std::size_t back = utf8::open_bytes(src, at.src);
    dst -= st.take_back(back);
    src -= back;
  }
  at.src = src;
  at.dst = dst;
  s = st;
}

#if CODEC_SIMD
void Encoder::encode_chunks(Cursor& at, int& column, bool& break_due) const {
  run_kernel(row_of(path_)->encode, at, column, break_due, rules_->kernel);
}
#endif

std::size_t Encoder::finish(std::span<char> out) {
  char* dst = out.data();
  State& s = state;
  // A sequence that the end cut short: its bytes are bytes as any others.
  while (s.sequence_size != 0) dst = s.put_held(*rules_, dst);
  if (rules_->binary) {
    // Any input leaves a line open, which the last soft line break ends.
    if (s.column > 0) {
      std::memcpy(dst, &rules_->soft_break, sizeof(Form));
      dst += rules_->soft_break.size;
    }
    return static_cast<std::size_t>(dst - out.data());
  }
  if (s.held_blank != 0) {
    dst = s.put(*rules_, dst, escape(static_cast<unsigned char>(s.held_blank)));
    s.held_blank = 0;
  }
  if (s.column > 0 || s.held_crs > 0) dst = s.end_line(*rules_, dst);
  return static_cast<std::size_t>(dst - out.data());
}

char* Encoder::State::put(const Rules& rules, char* out, const Form& form) {
  if (break_due) {
    std::memcpy(out, &rules.soft_break, sizeof(Form));
    out += rules.soft_break.size;
    column = 0;
  }
  std::memcpy(out, &form, sizeof form);
  out += form.size;
  column += form.size;
  break_due = column >= rules.break_at;
  return out;
}

char* Encoder::State::take(const Rules& rules, char* out, unsigned char c) {
  if (rules.utf8) {
    const auto inside = static_cast<int>(3 * (utf8::sequence_length(c) - 1));
    // The byte-by-byte rule would break the line after one of its bytes but the last, where it
    // begins a sequence that a line of its own holds.
    if (inside > 0 && inside < rules.break_at && !break_due && column + inside >= rules.break_at) {
      sequence = c;
      sequence_size = 1;
      return out;
    }
  }
  return put(rules, out, rules.forms[c]);
}

bool Encoder::State::holds_on(unsigned char c) {
  const auto lead = static_cast<unsigned char>(sequence);
  if (!sequence_known && utf8::continues(lead, sequence_size, c)) {
    if (sequence_size + 1u < utf8::sequence_length(lead)) {
      sequence |= std::uint32_t{c} << 8 * sequence_size++;
      return true;
    }
    // `c` ends it: whole, the line breaks before it, and `c` follows as any byte.
    break_due = true;
  }
  sequence_known = true;
  return false;
}

char* Encoder::State::put_held(const Rules& rules, char* out) {
  out = put(rules, out, rules.forms[sequence & 0xff]);
  sequence >>= 8;
  if (--sequence_size == 0) sequence_known = false;
  return out;
}

char* Encoder::State::end_line(const Rules& rules, char* out) {
  column = 0;
  break_due = false;
  held_crs = 0;
  // Two bytes at most, so that the escape and the line end that finish() may write fit in
  // min_output.
  std::memcpy(out, rules.line_end.text, 2);
  return out + rules.line_end.size;
}

}  // namespace qpconv::detail
