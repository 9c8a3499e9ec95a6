#include "codec/encoder.hpp"

#include <array>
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

constexpr bool stands_for_itself(unsigned char c) { return c >= '!' && c <= '~' && c != '='; }

// A byte's encoded form, stored with one 4-byte copy: the fourth byte is overwritten by whatever
// comes next, so every byte is encoded without a branch on its class.
struct Form {
  char text[3];
  unsigned char size;
};

constexpr auto forms = [] {
  std::array<Form, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    table[c] = stands_for_itself(byte) ? Form{{static_cast<char>(byte), 0, 0}, 1}
                                       : Form{{'=', O_to_H(c >> 4), O_to_H(c & 15u)}, 3};
  }
  return table;
}();

constexpr Form soft_break{{'=', '\r', '\n'}, 3};
constexpr Form line_end{{'\r', '\n', 0}, 2};

char* put_form(char* out, const Form& form) {
  std::memcpy(out, &form, sizeof form);
  return out + form.size;
}

}  // namespace

Advance Encoder::feed(std::span<const char> in, std::span<char> out) {
  Cursor at(in, out);
  State s = state;
  while (at.can_take(min_output)) {
#if CODEC_SIMD
    if (path_ != Path::plain && s.held_crs == 0) {
      encode_chunks(at, s.j, s.break_due);
      if (!at.can_take(min_output)) break;
    }
#endif
    const auto c = static_cast<unsigned char>(*at.src);
    if (c == '\n') {
      at.dst = s.end_line(at.dst);
    } else if (c == '\r') {
      const auto run = at.run_of('\r');
      s.held_crs += run;
      at.src += run;
      continue;
    } else if (s.held_crs > 0) {
      // A byte other than LF follows: the held CRs were data. Put one per step, so that a step
      // writes a bounded amount; `c` is taken once they are all out.
      --s.held_crs;
      at.dst = s.put(at.dst, '\r');
      continue;
    } else {
      at.dst = s.put(at.dst, c);
    }
    ++at.src;
  }
  state = s;
  return at.advance();
}

#if CODEC_SIMD
void Encoder::encode_chunks(Cursor& at, int& j, bool& break_due) const {
  run_kernel(row_of(path_)->encode, at, j, break_due);
}
#endif

std::size_t Encoder::finish(std::span<char> out) {
  const bool line_open = state.j > 0 || state.held_crs > 0;
  return line_open ? static_cast<std::size_t>(state.end_line(out.data()) - out.data()) : 0;
}

char* Encoder::State::put(char* out, unsigned char c) {
  if (break_due) {
    out = put_form(out, soft_break);
    j = 0;
  }
  const Form& form = forms[c];
  out = put_form(out, form);
  j += form.size;
  break_due = j >= soft_break_at;
  return out;
}

char* Encoder::State::end_line(char* out) {
  j = 0;
  break_due = false;
  held_crs = 0;
  return put_form(out, line_end);
}

}  // namespace codec
