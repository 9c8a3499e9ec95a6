#pragma once

// The decoder's kernel, written once over Vector (vectors.hpp) and built for each instruction set
// by its own file.
//
// A chunk is decoded whole: with loads one and two bytes further on, every '=' followed by two
// hexadecimal digits is decoded at once, and the lanes of the digits are dropped; so are the
// lanes of soft line breaks ("=" LF, "=" CR LF) and the CR of CR LF. The chunk is cut short at
// the first byte the state machine must see: a '=' that is neither, and a byte up to 0x20 followed
// by another (white space that may turn out to end the line, and, to be safe, control bytes),
// LF and the CR of CR LF aside.

#include <cstdint>

#include "codec/feed.hpp"

namespace codec::simd {
namespace {

struct Digits {
  Vector values;  // 0 to 15 in the lanes of digits
  Vector valid;   // all ones in the lanes of digits
};

Digits hex_digits(Vector bytes) {
  const Vector decimal = bytes - Vector::splat('0');
  const Vector letter = (bytes | Vector::splat(0x20)) - Vector::splat('a');
  const Vector is_decimal = decimal.at_most(9);
  const Vector values = (is_decimal & decimal) | is_decimal.and_not(letter + Vector::splat(10));
  return {values & Vector::splat(0x0f), is_decimal | letter.at_most(5)};
}

void decode_chunks(Cursor& at, bool& line_open) {
  constexpr unsigned lanes = Vector::lanes;
  constexpr unsigned lookahead = 2;
  if (at.src_end - at.src < lanes + lookahead || at.dst_end - at.dst < 2 * lanes) return;
  const char* src = at.src;
  const char* const last_src = at.src_end - lanes - lookahead;
  char* dst = at.dst;
  char* const last_dst = at.dst_end - 2 * lanes;
  while (src <= last_src && dst <= last_dst) {
    const Vector bytes = Vector::load(src);
    const Vector next = Vector::load(src + 1);
    const Vector after_next = Vector::load(src + 2);
    const Digits high = hex_digits(next), low = hex_digits(after_next);
    const Vector equals = bytes.is('=');

    const std::uint64_t is_equals = equals.mask();
    const std::uint64_t next_lf = next.is('\n').mask();
    const std::uint64_t escapes = is_equals & high.valid.mask() & low.valid.mask();
    const std::uint64_t breaks_lf = is_equals & next_lf;
    const std::uint64_t breaks_crlf = is_equals & next.is('\r').mask() & after_next.is('\n').mask();
    const std::uint64_t crlf = bytes.is('\r').mask() & next_lf;
    const std::uint64_t runs =
        (bytes.at_most(' ').mask() & ~bytes.is('\n').mask()) & next.at_most(' ').mask() & ~crlf;
    const std::uint64_t stops = (is_equals & ~(escapes | breaks_lf | breaks_crlf)) | runs;
    const auto size = static_cast<unsigned>(__builtin_ctzll(stops | 1ull << lanes));
    const std::uint64_t inside = (1ull << size) - 1;

    const std::uint64_t starts = escapes & inside, lf_breaks = breaks_lf & inside,
                        crlf_breaks = breaks_crlf & inside;
    const std::uint64_t dropped = starts << 1 | starts << 2 | lf_breaks | lf_breaks << 1 |
                                  crlf_breaks | crlf_breaks << 1 | crlf_breaks << 2 |
                                  (crlf & inside);
    // Each escape's '=' lane takes the byte it stands for. Other '=' lanes are dropped or past
    // the stop, so what they take does not matter.
    const Vector decoded = high.values.times16() | low.values;
    dst += ((equals & decoded) | equals.and_not(bytes)).pack(dst, ~dropped & inside);
    // Digits and breaks begun at the end of the chunk run into the next one.
    const unsigned taken = size + static_cast<unsigned>(__builtin_popcountll(dropped >> lanes));
    src += taken;
    if (taken > 0) line_open = src[-1] != '\n';
    if (size < lanes) break;
  }
  at.src = src;
  at.dst = dst;
}

}  // namespace
}  // namespace codec::simd
