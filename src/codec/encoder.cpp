#include "codec/encoder.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "codec/cursor.hpp"
#include "codec/implementations.hpp"
#include "codec/layout.hpp"

namespace qpconv::detail {
namespace {

// Value 0 to 15 to its uppercase hexadecimal digit.
constexpr char O_to_H(unsigned val) {
  return static_cast<char>(val < 10 ? '0' + val : 'A' + val - 10);
}

constexpr bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// Whether `c` stands for itself under `options`.
bool literal(const EncodeOptions& options, unsigned char c) {
  if (options.escaped.contains(c)) return false;
  return (c >= '!' && c <= '~' && c != '=') || (options.compact && is_blank(c));
}

// Word arithmetic on eight bytes at once, each byte apart: no carry crosses from one to the next,
// so it holds in either byte order.
constexpr std::uint64_t each_byte(unsigned char c) { return 0x0101010101010101ull * c; }
constexpr std::uint64_t high_bits = each_byte(0x80);

// The high bit of each byte of `low7` (bytes below 0x80) that is `c`.
constexpr std::uint64_t bytes_equal(std::uint64_t low7, unsigned char c) {
  return ~((low7 ^ each_byte(c)) + each_byte(0x7f)) & high_bits;
}

// The high bits of the first `bytes` bytes of a word, as they lie in memory.
constexpr std::uint64_t first_bytes(unsigned bytes) {
  if (bytes >= 8) return high_bits;
  if (std::endian::native == std::endian::little) return high_bits & ((1ull << 8 * bytes) - 1);
  return bytes == 0 ? 0 : high_bits & ~0ull << (64 - 8 * bytes);
}

// How many bytes have their high bit set in `marks` (which has no other bit set): summed by one
// multiplication into the top byte, as no processor without a kernel is sure to count bits in one
// instruction.
constexpr int bytes_marked(std::uint64_t marks) {
  return static_cast<int>((marks >> 7) * each_byte(1) >> 56);
}

// How many of the eight bytes of `word`, as they lie in memory, come before the first whose
// high bit is set in `marks`.
unsigned bytes_before(std::uint64_t marks) {
  if (marks == 0) return 8;
  const int bits = std::endian::native == std::endian::little ? std::countr_zero(marks)
                                                              : std::countl_zero(marks);
  return static_cast<unsigned>(bits) / 8;
}

// Bit k set for the byte k of a word, as it lies in memory, whose high bit is set in `marks`
// (which has no other bit set): gathered by one multiplication into the top byte.
unsigned escape_bits(std::uint64_t marks) {
  const std::uint64_t lows = marks >> 7;
  if (std::endian::native == std::endian::little) {
    return static_cast<unsigned>(lows * 0x0102040810204080ull >> 56);
  }
  return static_cast<unsigned>(lows * 0x8040201008040201ull >> 56);
}

// Eight bytes of input as the plain path reads them, each mark the high bit of its byte.
struct WordMarks {
  // Those the state machine must take: a line end outside binary mode and, where blanks are
  // held, a blank just before one.
  std::uint64_t stops;
  // Those escaped by the rules for '!' to '~' and blanks alone (escaped printables aside).
  std::uint64_t escapes;
};

// The marks of the eight bytes at `src`, read with the byte after them, where blanks stand as
// themselves if `compact`, CR and LF are data if `binary`, and a blank is held before a line end
// if `hold_blanks`.
[[gnu::always_inline]] inline WordMarks marks_of(const char* src, bool compact, bool binary,
                                                 bool hold_blanks) {
  std::uint64_t word;
  std::memcpy(&word, src, sizeof word);
  const char next = src[8];
  const std::uint64_t low7 = word & ~high_bits;
  const std::uint64_t ascii = ~word & high_bits;
  std::uint64_t literals = (low7 + each_byte(0x80 - '!')) & ~(low7 + each_byte(1)) & ascii;
  literals &= ~bytes_equal(low7, '=');
  std::uint64_t blanks = 0;
  if (compact) {
    blanks = (bytes_equal(low7, ' ') | bytes_equal(low7, '\t')) & ascii;
    literals |= blanks;
  }
  if (binary) return {0, ~literals & high_bits};
  const std::uint64_t ends = (bytes_equal(low7, '\n') | bytes_equal(low7, '\r')) & ascii;
  if (!hold_blanks) return {ends, ~literals & high_bits};
  // A blank just before a line end, within the word or as its last byte, is held.
  const std::uint64_t next_ends = next == '\n' || next == '\r' ? high_bits : 0;
  const std::uint64_t before_ends = std::endian::native == std::endian::little
                                        ? ends >> 8 | (next_ends & 1ull << 63)
                                        : ends << 8 | (next_ends & 0x80);
  return {ends | (blanks & before_ends), ~literals & high_bits};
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
      escapes_printables(!options.escaped.empty()),
      literal_rows(),
      break_steps() {
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    const bool stands = literal(options, byte);
    forms[c] = stands ? Form{{static_cast<char>(byte), 0, 0}, 1} : escape(byte);
    if (stands) literal_rows[c & 15] = static_cast<char>(literal_rows[c & 15] | 1 << (c >> 4));
  }
  if (break_at <= stepped_break_at) add_break_steps();
}

void Encoder::Rules::add_break_steps() {
  // A line has at most break_at + 2 characters before a soft line break.
  const int columns = break_at + 3;
  std::uint32_t* step = break_steps.data();
  for (unsigned escapes = 0; escapes < 256; ++escapes) {
    for (int column = 0; column < columns; ++column) {
      int j = column;
      unsigned classes[2] = {}, breaks = 0;
      for (unsigned k = 0; k < 8; ++k) {
        if (j >= break_at) {
          classes[k / 4] |= 1u << (4 + k % 4);
          breaks |= 1u << k;
          j = 0;
        }
        const bool escaped = (escapes >> k & 1) != 0;
        classes[k / 4] |= static_cast<unsigned>(escaped) << k % 4;
        j += escaped ? 3 : 1;
      }
      *step++ = static_cast<std::uint32_t>(j) << 24 | breaks << 16 | classes[1] << 8 | classes[0];
    }
  }
}

Encoder::Encoder(const EncodeOptions& options, Path path)
    : path_(runs_here(path) ? path : encoder_path()),
      tables_(tables_for(options)),
      rules_(tables_->rules) {}

Encoder& Encoder::operator=(const Encoder& other) {
  // The reference to the rules is bound once: the encoder is made anew as a copy.
  if (this != &other) {
    std::destroy_at(this);
    std::construct_at(this, other);
  }
  return *this;
}

Encoder::Form Encoder::escape(unsigned char c) {
  return {{'=', O_to_H(c >> 4u), O_to_H(c & 15u)}, 3};
}

Advance Encoder::feed(std::span<const char> in, std::span<char> out) {
  Cursor at(in, out);
  State s = state;
  const Rules& rules = rules_;
  while (at.can_take(min_output)) {
    if (s.held_crs == 0 && s.held_blank == 0) {
#if CODEC_SIMD
      if (path_ != Path::plain) encode_chunks(at, s.j, s.break_due);
#endif
      if (rules.break_at > stepped_break_at) {
        encode_runs(at, s);
      } else {
        encode_stepped(at, s);
      }
      if (!at.can_take(min_output)) break;
    }
    const auto c = static_cast<unsigned char>(*at.src);
    if (rules.binary) {
      at.dst = s.put(rules, at.dst, rules.forms[c]);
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
      at.dst = s.put(rules, at.dst, rules.forms[c]);
    }
    ++at.src;
  }
  state = s;
  return at.advance();
}

void Encoder::encode_runs(Cursor& at, State& s) const {
  const Rules& rules = rules_;
  // A step stores eight forms of up to three bytes, four bytes each, and up to a soft line
  // break before each.
  constexpr std::ptrdiff_t room = 8 * (3 + 3) + 1;
  // Kept here, as stores to the output may alias the rules.
  const int break_at = rules.break_at;
  State st = s;
  const char* src = at.src;
  char* dst = at.dst;
  while (at.src_end - src > 8 && at.dst_end - dst >= room) {
    const WordMarks marks = marks_of(src, rules.compact, rules.binary, rules.hold_blanks);
    unsigned taken = bytes_before(marks.stops);
    if (taken == 0) break;
    // The size of their forms.
    int size = 0;
    if (rules.escapes_printables) {
      for (unsigned k = 0; k < taken; ++k) {
        size += rules.forms[static_cast<unsigned char>(src[k])].size;
      }
    } else {
      size = static_cast<int>(taken) + 2 * bytes_marked(marks.escapes & first_bytes(taken));
    }
    if (st.break_due) {
      // A byte follows on the line, so the soft line break is due now.
      std::memcpy(dst, &rules.soft_break, sizeof(Form));
      dst += rules.soft_break.size;
      st.j = 0;
      st.break_due = false;
    }
    if (st.j + size >= break_at) {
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
      st.j += size;
    }
    src += taken;
  }
  at.src = src;
  at.dst = dst;
  s = st;
}

void Encoder::encode_stepped(Cursor& at, State& s) const {
  const Rules& rules = rules_;
  // A step stores eight forms of up to three bytes, four bytes each, and up to a soft line
  // break before each.
  constexpr std::ptrdiff_t room = 8 * (3 + 3) + 1;
  // Kept here, as stores to the output may alias the rules.
  const int break_at = rules.break_at;
  const auto columns = static_cast<unsigned>(break_at + 3);
  const Form soft_break = rules.soft_break;
  State st = s;
  const char* src = at.src;
  char* dst = at.dst;
  while (at.src_end - src > 8 && at.dst_end - dst >= room) {
    const WordMarks marks = marks_of(src, rules.compact, rules.binary, rules.hold_blanks);
    const unsigned taken = bytes_before(marks.stops);
    if (taken < 8) {
      // The line goes on up to the stop a form at a time, for the state machine to take it.
      for (unsigned k = 0; k < taken; ++k) {
        dst = st.put(rules, dst, rules.forms[static_cast<unsigned char>(src[k])]);
      }
      src += taken;
      break;
    }
    unsigned escapes = 0;
    if (rules.escapes_printables) {
      for (unsigned k = 0; k < 8; ++k) {
        escapes |= (rules.forms[static_cast<unsigned char>(src[k])].size > 1 ? 1u : 0u) << k;
      }
    } else {
      escapes = escape_bits(marks.escapes);
    }
    // A line left at a soft line break's column has break_at characters or more: its step puts
    // that break too.
    const std::uint32_t step = rules.break_steps[escapes * columns + static_cast<unsigned>(st.j)];
    const unsigned breaks = step >> 16 & 0xff;
    for (unsigned k = 0; k < 8; ++k) {
      std::memcpy(dst, &soft_break, sizeof(Form));
      dst += (breaks >> k & 1) * soft_break.size;
      const Form& form = rules.forms[static_cast<unsigned char>(src[k])];
      std::memcpy(dst, &form, sizeof form);
      dst += form.size;
    }
    st.j = static_cast<int>(step >> 24);
    st.break_due = st.j >= break_at;
    src += 8;
  }
  at.src = src;
  at.dst = dst;
  s = st;
}

#if CODEC_SIMD
void Encoder::encode_chunks(Cursor& at, int& j, bool& break_due) const {
  simd::EncodeRules rules{
      {},
      rules_.break_at,
      rules_.binary,
      rules_.compact,
      rules_.lf,
      rules_.break_at <= stepped_break_at ? rules_.break_steps.data() : nullptr};
  std::memcpy(rules.literal_rows, rules_.literal_rows, sizeof rules.literal_rows);
  run_kernel(row_of(path_)->encode, at, j, break_due, rules);
}
#endif

std::size_t Encoder::finish(std::span<char> out) {
  char* dst = out.data();
  State& s = state;
  if (rules_.binary) {
    // Any input leaves a line open, which the last soft line break ends.
    if (s.j > 0) std::memcpy(dst, &rules_.soft_break, sizeof(Form));
    return s.j > 0 ? rules_.soft_break.size : 0;
  }
  if (s.held_blank != 0) {
    dst = s.put(rules_, dst, escape(static_cast<unsigned char>(s.held_blank)));
    s.held_blank = 0;
  }
  if (s.j > 0 || s.held_crs > 0) dst = s.end_line(rules_, dst);
  return static_cast<std::size_t>(dst - out.data());
}

char* Encoder::State::put(const Rules& rules, char* out, const Form& form) {
  if (break_due) {
    std::memcpy(out, &rules.soft_break, sizeof(Form));
    out += rules.soft_break.size;
    j = 0;
  }
  std::memcpy(out, &form, sizeof form);
  out += form.size;
  j += form.size;
  break_due = j >= rules.break_at;
  return out;
}

char* Encoder::State::end_line(const Rules& rules, char* out) {
  j = 0;
  break_due = false;
  held_crs = 0;
  // Two bytes at most, so that the escape and the line end that finish() may write fit in
  // min_output.
  std::memcpy(out, rules.line_end.text, 2);
  return out + rules.line_end.size;
}

}  // namespace qpconv::detail
