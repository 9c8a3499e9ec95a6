#include "codec/encoder.hpp"

#include <array>
#include <cstring>

#include "codec/simd.hpp"

namespace codec {
namespace {

constexpr int soft_break_at = 73;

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

Progress Encoder::feed(std::span<const char> in, std::span<char> out) {
  Cursor at(in, out);
  State s = state;
  while (at.can_take(min_output)) {
#if CODEC_SIMD
    if (path_ == Path::simd && s.held_crs == 0) {
      encode_chunks(s, at);
      if (!at.can_take(min_output)) break;
    }
#endif
    const auto c = static_cast<unsigned char>(*at.src);
    if (c == '\n') {
      at.dst = s.end_line(at.dst);
    } else if (c == '\r') {
      ++s.held_crs;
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
  return at.progress();
}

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

#if CODEC_SIMD
// The SIMD path encodes 16 bytes at a time: it finds the escaped bytes with compares and builds
// the forms with byte shuffles, four bytes at a time, each group's shuffle and size looked up by
// which of its bytes are escaped. A chunk's forms fill at most 48 characters, so at most one soft
// line break falls among them; it is built by the shuffle of its group.
namespace {

constexpr unsigned chunk = 16;

// The forms of a group of four bytes, laid out as [b0 b1 b2 b3 H0 H1 H2 H3 L0 L1 L2 L3 = = CR LF]
// with H and L their hexadecimal digits: for each place of a soft line break (none, or after
// byte 0, 1, 2 or 3) and each set of escaped bytes (bit k set: byte k is escaped), the shuffle
// that builds them. Forms of four bytes and a break fill at most 15 characters, so the last
// lane is scratch, and holds their size.
constexpr auto group_shuffles = [] {
  std::array<std::array<std::array<char, 16>, 16>, 5> table{};
  for (unsigned after = 0; after < 5; ++after) {
    for (unsigned escaped = 0; escaped < 16; ++escaped) {
      auto& shuffle = table[after][escaped];
      char at = 0;
      for (char k = 0; k < 4; ++k) {
        if (escaped >> k & 1) {
          shuffle[at++] = 12;
          shuffle[at++] = static_cast<char>(4 + k);
          shuffle[at++] = static_cast<char>(8 + k);
        } else {
          shuffle[at++] = k;
        }
        if (static_cast<unsigned>(k) + 1 == after) {
          for (const char from : {'\x0d', '\x0e', '\x0f'}) shuffle[at++] = from;
        }
      }
      shuffle[15] = at;
    }
  }
  return table;
}();

// Bytes that are written as escapes: 0xff in their lane.
CODEC_SIMD_TARGET __m128i escaped_lanes(__m128i bytes) {
  const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(' ')),
                                          _mm_cmpgt_epi8(_mm_set1_epi8(0x7f), bytes));
  return _mm_andnot_si128(printable, _mm_set1_epi8(-1)) | _mm_cmpeq_epi8(bytes, _mm_set1_epi8('='));
}

// The first of the first `size` bytes whose form brings the line, `j` characters so far, to 73
// characters or more; 16 if none does.
CODEC_SIMD_TARGET unsigned first_reaching(__m128i escaped, unsigned size, int j) {
  __m128i ends = _mm_sub_epi8(_mm_set1_epi8(1), _mm_add_epi8(escaped, escaped));
  ends = _mm_add_epi8(ends, _mm_slli_si128(ends, 1));
  ends = _mm_add_epi8(ends, _mm_slli_si128(ends, 2));
  ends = _mm_add_epi8(ends, _mm_slli_si128(ends, 4));
  ends = _mm_add_epi8(ends, _mm_slli_si128(ends, 8));
  const auto reach = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_cmpgt_epi8(ends, _mm_set1_epi8(static_cast<char>(soft_break_at - 1 - j)))));
  return static_cast<unsigned>(__builtin_ctz((reach & ((1u << size) - 1)) | 1u << chunk));
}

// Writes the forms of the chunk's bytes at `out`, with a soft line break after byte
// `break_after` if `with_break`. Up to 16 bytes of scratch follow them, and so do the forms of
// any bytes past the chunk's end.
template <bool with_break>
CODEC_SIMD_TARGET void put_forms(char* out, __m128i bytes, unsigned escaped, unsigned break_after) {
  const __m128i digits =
      _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble));
  const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(bytes, nibble));
  const __m128i marks = _mm_set1_epi32('=' | '=' << 8 | '\r' << 16 | '\n' << 24);
  const __m128i bytes_high[2] = {_mm_unpacklo_epi32(bytes, high), _mm_unpackhi_epi32(bytes, high)};
  const __m128i low_marks[2] = {_mm_unpacklo_epi32(low, marks), _mm_unpackhi_epi32(low, marks)};
  const __m128i groups[4] = {_mm_unpacklo_epi64(bytes_high[0], low_marks[0]),
                             _mm_unpackhi_epi64(bytes_high[0], low_marks[0]),
                             _mm_unpacklo_epi64(bytes_high[1], low_marks[1]),
                             _mm_unpackhi_epi64(bytes_high[1], low_marks[1])};
  const char* const rows = group_shuffles[0][0].data();
  unsigned start = 0;
  for (unsigned k = 0; k < 4; ++k) {
    const unsigned after = with_break && break_after / 4 == k ? break_after % 4 + 1 : 0;
    // The offset of the group's row: 16 bytes a set of escapes, 256 a place of the break.
    const unsigned row = (k == 0 ? escaped << 4 : escaped >> (4 * k - 4)) & 0xf0;
    const char* const shuffle = rows + (after << 8) + row;
    const __m128i forms_of_group =
        _mm_shuffle_epi8(groups[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + start), forms_of_group);
    start += static_cast<unsigned char>(shuffle[15]);
  }
}

}  // namespace

CODEC_SIMD_KERNEL void Encoder::encode_chunks(State& state, Cursor& at) {
  if (at.src_end - at.src < chunk || at.dst_end - at.dst < 8 * chunk) return;
  State s = state;
  const char* src = at.src;
  const char* const last_src = at.src_end - chunk;
  char* dst = at.dst;
  char* const last_dst = at.dst_end - 8 * chunk;
  while (src <= last_src && dst <= last_dst) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const auto line_ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')))));
    // The bytes before the first CR or LF, if any.
    const unsigned size = static_cast<unsigned>(__builtin_ctz(line_ends | 1u << chunk));
    if (size > 0) {
      if (s.break_due) {
        dst = put_form(dst, soft_break);
        s.j = 0;
      }
      const __m128i escaped_vector = escaped_lanes(bytes);
      const unsigned escaped =
          static_cast<unsigned>(_mm_movemask_epi8(escaped_vector)) & ((1u << size) - 1);
      const auto total = static_cast<int>(size) + 2 * __builtin_popcount(escaped);
      // A break after the last of these bytes is decided by the next byte, as on the plain path.
      const unsigned reaching =
          s.j + total < soft_break_at ? chunk : first_reaching(escaped_vector, size, s.j);
      if (reaching + 1 < size) {
        put_forms<true>(dst, bytes, escaped, reaching);
        dst += total + 3;
        s.j = total - static_cast<int>(reaching + 1) -
              2 * __builtin_popcount(escaped & ((2u << reaching) - 1));
      } else {
        put_forms<false>(dst, bytes, escaped, 0);
        dst += total;
        s.j += total;
        s.break_due = s.j >= soft_break_at;
      }
    }
    src += size;
    if (size == chunk) continue;
    if (*src == '\r') break;  // the plain path holds CRs until it knows what they are
    dst = s.end_line(dst);
    ++src;
  }
  state = s;
  at.src = src;
  at.dst = dst;
}
#endif

}  // namespace codec
