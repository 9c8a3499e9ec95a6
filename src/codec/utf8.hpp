#pragma once

// Inside the codecs: well-formed UTF-8 (RFC 3629), which the header encoder keeps whole in its
// words and the encoder, asked to, across soft line breaks. A sequence is 2 to 4 bytes, a lead byte
// and continuation bytes (0x80 to 0xBF), with no overlong form, no surrogate and nothing past
// U+10FFFF. Internal linkage, so that each kernel, built for its own instruction set, has copies
// of its own.

#include <cstddef>

namespace qpconv::detail::utf8 {
namespace {

// The bytes of the well-formed sequence that `lead` begins: 2 to 4, or 1 where it begins none.
constexpr std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 1;
}

// Whether `c` may follow the bytes of a sequence begun, `size` of them from `lead`: the second
// byte's range keeps out overlong forms, surrogates and code points past U+10FFFF.
constexpr bool continues(unsigned char lead, std::size_t size, unsigned char c) {
  unsigned char low = 0x80, high = 0xbf;
  if (size == 1 && lead == 0xe0) low = 0xa0;
  if (size == 1 && lead == 0xed) high = 0x9f;
  if (size == 1 && lead == 0xf0) low = 0x90;
  if (size == 1 && lead == 0xf4) high = 0x8f;
  return c >= low && c <= high;
}

constexpr bool is_continuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// How many of the bytes just before `end`, none before `from`, are a sequence begun and not yet
// ended: a lead and the continuation bytes after it, fewer than its length; 0 for none. Told by
// the bytes' kinds alone, the second byte's range unchecked.
constexpr std::size_t open_bytes(const char* end, const char* from) {
  for (std::ptrdiff_t back = 1; back <= 3 && end - from >= back; ++back) {
    const auto byte = static_cast<unsigned char>(end[-back]);
    if (is_continuation(byte)) continue;
    const auto size = static_cast<std::size_t>(back);
    return sequence_length(byte) > size ? size : 0;
  }
  return 0;
}

// Where a soft line break before the byte at `at` would part a well-formed sequence begun at
// `from` or after, and one that a line breaking at `break_at` holds whole: how many of its bytes
// come before `at` (the line breaks before them instead); 0 where it parts none. Reads up to two
// bytes after `at`.
constexpr std::size_t parted_before(const char* at, const char* from, int break_at) {
  if (!is_continuation(static_cast<unsigned char>(*at))) return 0;
  const std::size_t back = open_bytes(at, from);
  if (back == 0) return 0;
  const char* const lead = at - back;
  const std::size_t length = sequence_length(static_cast<unsigned char>(*lead));
  // A line that cannot hold the sequence breaks inside it as it would inside any bytes.
  if (static_cast<int>(3 * (length - 1)) >= break_at) return 0;
  for (std::size_t size = 1; size < length; ++size) {
    if (!continues(static_cast<unsigned char>(*lead), size, static_cast<unsigned char>(lead[size])))
      return 0;
  }
  return back;
}

}  // namespace
}  // namespace qpconv::detail::utf8
