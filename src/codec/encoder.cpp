#include "codec/encoder.hpp"

namespace codec {
namespace {

constexpr int soft_break_at = 73;

// Value 0 to 15 to its uppercase hexadecimal digit.
constexpr char O_to_H(unsigned val) {
  return static_cast<char>(val < 10 ? '0' + val : 'A' + val - 10);
}

constexpr bool stands_for_itself(unsigned char c) { return c >= '!' && c <= '~' && c != '='; }

char* put_text(char* out, const char* text, std::size_t size) {
  for (std::size_t k = 0; k < size; ++k) *out++ = text[k];
  return out;
}

}  // namespace

Progress Encoder::feed(std::span<const char> in, std::span<char> out) {
  const char* src = in.data();
  const char* const src_end = src + in.size();
  char* dst = out.data();
  char* const dst_end = dst + out.size();
  while (src != src_end && static_cast<std::size_t>(dst_end - dst) >= min_output) {
    const auto c = static_cast<unsigned char>(*src);
    if (c == '\n') {
      dst = end_line(dst);
    } else if (c == '\r') {
      ++held_crs;
    } else if (held_crs > 0) {
      // A byte other than LF follows: the held CRs were data. Put one per step so that a step
      // never writes more than min_output bytes; `c` is taken once they are all out.
      --held_crs;
      dst = put(dst, '\r');
      continue;
    } else {
      dst = put(dst, c);
    }
    ++src;
  }
  return {static_cast<std::size_t>(src - in.data()), static_cast<std::size_t>(dst - out.data())};
}

std::size_t Encoder::finish(std::span<char> out) {
  const bool line_open = j > 0 || held_crs > 0;
  return line_open ? static_cast<std::size_t>(end_line(out.data()) - out.data()) : 0;
}

char* Encoder::put(char* out, unsigned char c) {
  if (break_due) {
    out = put_text(out, "=\r\n", 3);
    j = 0;
  }
  if (stands_for_itself(c)) {
    *out++ = static_cast<char>(c);
    j += 1;
  } else {
    *out++ = '=';
    *out++ = O_to_H(c >> 4);
    *out++ = O_to_H(c & 15u);
    j += 3;
  }
  break_due = j >= soft_break_at;
  return out;
}

char* Encoder::end_line(char* out) {
  j = 0;
  break_due = false;
  held_crs = 0;
  return put_text(out, "\r\n", 2);
}

}  // namespace codec
