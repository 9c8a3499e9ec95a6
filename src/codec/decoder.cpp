#include "codec/decoder.hpp"

namespace codec {
namespace {

constexpr bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; }

constexpr bool is_hex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Hexadecimal digit, either case, to its value 0 to 15.
constexpr unsigned H_to_O(unsigned char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20u) - 'a' + 10;
}

}  // namespace

Progress Decoder::feed(std::span<const char> in, std::span<char> out) {
  const char* src = in.data();
  const char* const src_end = src + in.size();
  char* dst = out.data();
  char* const dst_end = dst + out.size();
  while (src != src_end && static_cast<std::size_t>(dst_end - dst) >= min_output) {
    const auto c = static_cast<unsigned char>(*src);
    if (escape == Escape::digit && !is_hex(c)) {
      // Not an escape after all: "=" and the digit stand for themselves, and `c` is read afresh.
      *dst++ = '=';
      *dst++ = high;
      escape = Escape::none;
      continue;
    }
    dst = take(dst, c);
    ++src;
  }
  return {static_cast<std::size_t>(src - in.data()), static_cast<std::size_t>(dst - out.data())};
}

std::size_t Decoder::finish(std::span<char> out) {
  char* dst = out.data();
  if (escape == Escape::digit) {
    *dst++ = '=';
    *dst++ = high;
    escape = Escape::none;
  }
  if (line_open) dst = end_line(dst);
  return static_cast<std::size_t>(dst - out.data());
}

char* Decoder::take(char* out, unsigned char c) {
  if (c == '\n') return end_line(out);
  line_open = true;
  if (escape == Escape::digit) {
    *out++ = static_cast<char>(H_to_O(static_cast<unsigned char>(high)) << 4 | H_to_O(c));
    escape = Escape::none;
    return out;
  }
  if (is_blank(c)) {
    if (blank_count == blanks.size()) out = release_held(out);
    blanks[blank_count++] = static_cast<char>(c);
    return out;
  }
  if (escape == Escape::equals && blank_count == 0 && is_hex(c)) {
    high = static_cast<char>(c);
    escape = Escape::digit;
    return out;
  }
  out = release_held(out);
  if (c == '=') {
    escape = Escape::equals;
  } else {
    *out++ = static_cast<char>(c);
  }
  return out;
}

// A byte other than white space follows what is held, so none of it ended the line: a held '='
// stands for itself, and the white space is data.
char* Decoder::release_held(char* out) {
  if (escape == Escape::equals) *out++ = '=';
  escape = Escape::none;
  for (std::size_t k = 0; k < blank_count; ++k) *out++ = blanks[k];
  blank_count = 0;
  return out;
}

char* Decoder::end_line(char* out) {
  // A '=' still held here is a soft line break: the logical line goes on, and no LF is written.
  const bool soft_link = escape == Escape::equals;
  if (!soft_link) *out++ = '\n';
  escape = Escape::none;
  blank_count = 0;
  line_open = false;
  return out;
}

}  // namespace codec
