#include "codec/encoder.hpp"

#include <algorithm>
#include <cstring>

#include "codec/cursor.hpp"
#include "codec/implementations.hpp"
#include "codec/layout.hpp"

namespace codec {
namespace {

// Value 0 to 15 to its uppercase hexadecimal digit.
constexpr char O_to_H(unsigned val) {
  return static_cast<char>(val < 10 ? '0' + val : 'A' + val - 10);
}

constexpr bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// Whether `c` stands for itself under `options`.
bool literal(const EncoderOptions& options, unsigned char c) {
  if (options.escaped.contains(c)) return false;
  return (c >= '!' && c <= '~' && c != '=') || (options.compact && is_blank(c));
}

}  // namespace

Encoder::Rules::Rules(const EncoderOptions& options)
    : forms(),
      soft_break(options.line_end == LineEnd::crlf ? Form{{'=', '\r', '\n'}, 3}
                                                   : Form{{'=', '\n', 0}, 2}),
      line_end(options.line_end == LineEnd::crlf ? Form{{'\r', '\n', 0}, 2}
                                                 : Form{{'\n', 0, 0}, 1}),
      break_at(std::clamp(options.width, min_width, max_width) - 3),
      binary(options.binary),
      compact(options.compact),
      hold_blanks(options.compact && !options.binary),
      lf(options.line_end == LineEnd::lf),
      literal_rows() {
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    const bool stands = literal(options, byte);
    forms[c] = stands ? Form{{static_cast<char>(byte), 0, 0}, 1} : escape(byte);
    if (stands) literal_rows[c & 15] = static_cast<char>(literal_rows[c & 15] | 1 << (c >> 4));
  }
}

Encoder::Encoder(const EncoderOptions& options, Path path)
    : path_(runs_here(path) ? path : encoder_path()), rules_(options) {}

Encoder::Form Encoder::escape(unsigned char c) {
  return {{'=', O_to_H(c >> 4u), O_to_H(c & 15u)}, 3};
}

Advance Encoder::feed(std::span<const char> in, std::span<char> out) {
  Cursor at(in, out);
  State s = state;
  const Rules& rules = rules_;
  while (at.can_take(min_output)) {
#if CODEC_SIMD
    // Where every byte gets a line of its own (the narrowest width) the kernel has nothing to
    // do a vector at a time: the plain path is faster there.
    if (path_ != Path::plain && rules.break_at > 1 && s.held_crs == 0 && s.held_blank == 0) {
      encode_chunks(at, s.j, s.break_due);
      if (!at.can_take(min_output)) break;
    }
#endif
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

#if CODEC_SIMD
void Encoder::encode_chunks(Cursor& at, int& j, bool& break_due) const {
  simd::EncodeRules rules{{}, rules_.break_at, rules_.binary, rules_.compact, rules_.lf};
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

}  // namespace codec
