#include "codec/decoder.hpp"

#include "codec/simd.hpp"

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
  Cursor at(in, out);
  State s = state;
  while (at.can_take(min_output)) {
#if CODEC_SIMD
    if (path_ == Path::simd && s.escape == Escape::none && s.blank_count == 0) {
      decode_chunks(s, at);
      if (!at.can_take(min_output)) break;
    }
#endif
    const auto c = static_cast<unsigned char>(*at.src);
    if (s.escape == Escape::digit && !is_hex(c)) {
      // Not an escape after all: "=" and the digit stand for themselves, and `c` is read afresh.
      *at.dst++ = '=';
      *at.dst++ = s.high;
      s.escape = Escape::none;
      continue;
    }
    at.dst = take(s, at.dst, c);
    ++at.src;
  }
  state = s;
  return at.progress();
}

std::size_t Decoder::finish(std::span<char> out) {
  char* dst = out.data();
  if (state.escape == Escape::digit) {
    *dst++ = '=';
    *dst++ = state.high;
    state.escape = Escape::none;
  }
  if (state.line_open) dst = end_line(state, dst);
  return static_cast<std::size_t>(dst - out.data());
}

char* Decoder::take(State& s, char* out, unsigned char c) {
  if (c == '\n') return end_line(s, out);
  s.line_open = true;
  if (s.escape == Escape::digit) {
    *out++ = static_cast<char>(H_to_O(static_cast<unsigned char>(s.high)) << 4 | H_to_O(c));
    s.escape = Escape::none;
    return out;
  }
  if (is_blank(c)) {
    if (s.blank_count == blanks.size()) out = release_held(s, out);
    blanks[s.blank_count++] = static_cast<char>(c);
    return out;
  }
  if (s.escape == Escape::equals && s.blank_count == 0 && is_hex(c)) {
    s.high = static_cast<char>(c);
    s.escape = Escape::digit;
    return out;
  }
  out = release_held(s, out);
  if (c == '=') {
    s.escape = Escape::equals;
  } else {
    *out++ = static_cast<char>(c);
  }
  return out;
}

// A byte other than white space follows what is held, so none of it ended the line: a held '='
// stands for itself, and the white space is data.
char* Decoder::release_held(State& s, char* out) {
  if (s.escape == Escape::equals) *out++ = '=';
  s.escape = Escape::none;
  for (std::size_t k = 0; k < s.blank_count; ++k) *out++ = blanks[k];
  s.blank_count = 0;
  return out;
}

char* Decoder::end_line(State& s, char* out) {
  // A '=' still held here is a soft line break: the logical line goes on, and no LF is written.
  const bool soft_link = s.escape == Escape::equals;
  if (!soft_link) *out++ = '\n';
  s.escape = Escape::none;
  s.blank_count = 0;
  s.line_open = false;
  return out;
}

#if CODEC_SIMD
// The SIMD path decodes 16 bytes at a time. With loads one and two bytes further on, it finds
// every '=' followed by two hexadecimal digits and decodes them all at once; a shuffle then
// drops the digits. It stops at the bytes the state machine must see: LF, any other '=', and
// white space followed by white space or LF, which may turn out to end the line (it stops, to
// be safe, at any two bytes from 0x00 to 0x20 in a row).
namespace {

constexpr unsigned chunk = 16;

// For each set of kept bytes among eight (bit k set: byte k is kept), the shuffle that packs
// them to the front.
constexpr auto pack_shuffles = [] {
  std::array<std::array<char, 8>, 256> table{};
  for (unsigned kept = 0; kept < 256; ++kept) {
    std::size_t at = 0;
    for (char k = 0; k < 8; ++k) {
      if (kept >> k & 1) table[kept][at++] = k;
    }
  }
  return table;
}();

// Each byte's value as a hexadecimal digit, and 16 for any other byte.
constexpr auto digit_values = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    table[c] = static_cast<unsigned char>(is_hex(byte) ? H_to_O(byte) : 16);
  }
  return table;
}();

CODEC_SIMD_TARGET unsigned mask_of(__m128i lanes) {
  return static_cast<unsigned>(_mm_movemask_epi8(lanes));
}

// Lanes holding at most `limit`, as unsigned bytes.
CODEC_SIMD_TARGET __m128i at_most(__m128i bytes, char limit) {
  return _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(limit)), bytes);
}

// The value of each byte as a hexadecimal digit (either case), and which bytes are digits.
struct Digits {
  __m128i values;
  __m128i valid;
};

CODEC_SIMD_TARGET Digits hex_digits(__m128i bytes) {
  const __m128i decimal = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_decimal = at_most(decimal, 9);
  const __m128i values =
      _mm_or_si128(_mm_and_si128(is_decimal, decimal),
                   _mm_andnot_si128(is_decimal, _mm_add_epi8(letter, _mm_set1_epi8(10))));
  return {_mm_and_si128(values, _mm_set1_epi8(0x0f)), _mm_or_si128(is_decimal, at_most(letter, 5))};
}

// Writes the bytes of `bytes` marked in `kept` (16 bits) packed together, and up to 8 bytes of
// scratch after them; returns how many.
CODEC_SIMD_TARGET unsigned put_kept(char* out, __m128i bytes, unsigned kept) {
  const unsigned low = kept & 0xff, high = kept >> 8;
  const __m128i low_shuffle =
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pack_shuffles[low]));
  const __m128i high_shuffle = _mm_add_epi8(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pack_shuffles[high])), _mm_set1_epi8(8));
  const auto low_count = static_cast<unsigned>(__builtin_popcount(low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, low_shuffle));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + low_count),
                   _mm_shuffle_epi8(bytes, high_shuffle));
  return low_count + static_cast<unsigned>(__builtin_popcount(high));
}

}  // namespace

CODEC_SIMD_KERNEL void Decoder::decode_chunks(State& state, Cursor& at) {
  constexpr unsigned lookahead = 2;
  if (at.src_end - at.src < chunk + lookahead || at.dst_end - at.dst < 2 * chunk) return;
  bool line_open = state.line_open;
  const char* src = at.src;
  const char* const last_src = at.src_end - chunk - lookahead;
  char* dst = at.dst;
  char* const last_dst = at.dst_end - 2 * chunk;
  while (src <= last_src && dst <= last_dst) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 1));
    const __m128i controls = at_most(bytes, ' ');
    const __m128i equals = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('='));

    // The digits after each byte: `next` holds the first, and one lane on, the second.
    const Digits first = hex_digits(next);
    const unsigned last_value = digit_values[static_cast<unsigned char>(src[chunk + 1])];
    const unsigned first_valid = mask_of(first.valid);
    const unsigned second_valid = first_valid >> 1 | (last_value < 16 ? 1u << (chunk - 1) : 0);
    const __m128i second_values = _mm_or_si128(
        _mm_srli_si128(first.values, 1),
        _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(last_value & 15)), chunk - 1));
    const unsigned escapes = mask_of(equals) & first_valid & second_valid;

    const unsigned stops =
        (mask_of(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))) | (mask_of(equals) & ~escapes) |
         mask_of(_mm_and_si128(controls, at_most(next, ' '))));
    const unsigned size = static_cast<unsigned>(__builtin_ctz(stops | 1u << chunk));
    const unsigned escape_starts = escapes & ((1u << size) - 1);

    // Each escape's '=' lane takes the byte it stands for; the lanes of its digits are dropped.
    const __m128i decoded = _mm_or_si128(_mm_slli_epi16(first.values, 4), second_values);
    // Lanes of a '=' that is no escape are past the stop, so they may take garbage.
    const __m128i merged =
        _mm_or_si128(_mm_and_si128(equals, decoded), _mm_andnot_si128(equals, bytes));
    const unsigned digits = escape_starts << 1 | escape_starts << 2;
    dst += put_kept(dst, merged, ~digits & ((1u << size) - 1));
    line_open |= size > 0;
    // An escape at the end of the chunk has its digits in the next one.
    src += size + static_cast<unsigned>(__builtin_popcount(digits >> chunk));
    if (size == chunk) continue;

    // Line ends and soft line breaks, with LF or CR LF, are decoded here too.
    if (src[0] == '\n' || (src[0] == '\r' && src[1] == '\n')) {
      *dst++ = '\n';
      src += src[0] == '\n' ? 1 : 2;
    } else if (src[0] == '=' && src[1] == '\n') {
      src += 2;
    } else if (src[0] == '=' && src[1] == '\r' && src[2] == '\n') {
      src += 3;
    } else {
      break;
    }
    line_open = false;
  }
  state.line_open = line_open;
  at.src = src;
  at.dst = dst;
}
#endif

}  // namespace codec
