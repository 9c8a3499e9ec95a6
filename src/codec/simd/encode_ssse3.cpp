// The encoder's kernel: 16 bytes at a time. It finds the escaped bytes with compares and builds
// the forms with byte shuffles, four bytes at a time, each group's shuffle and size looked up by
// which of its bytes are escaped. A chunk's forms fill at most 48 characters, so at most one soft
// line break falls among them; it is built by the shuffle of its group.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "codec/simd/kernels.hpp"

namespace codec::simd {
namespace {

constexpr int soft_break_at = 73;
constexpr unsigned chunk = 16;

// The forms of a group of four bytes, laid out as [b0 b1 b2 b3 H0 H1 H2 H3 L0 L1 L2 L3 = = CR LF]
// with H and L their hexadecimal digits: for each place of a soft line break (none, or after
// byte 0, 1, 2 or 3) and each set of escaped bytes (bit k set: byte k is escaped), the shuffle
// that builds them. Forms of four bytes and a break fill at most 15 characters, so the last
// lane is scratch, and holds their size.
struct GroupShuffles {
  char shuffle[5][16][16];
};

constexpr GroupShuffles group_shuffles = [] {
  GroupShuffles table{};
  for (unsigned after = 0; after < 5; ++after) {
    for (unsigned escaped = 0; escaped < 16; ++escaped) {
      char* const shuffle = table.shuffle[after][escaped];
      unsigned at = 0;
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
      shuffle[15] = static_cast<char>(at);
    }
  }
  return table;
}();

char* put_text(char* out, const char (&text)[4]) {
  std::memcpy(out, text, 4);
  return out + 3;
}

// Bytes that are written as escapes: 0xff in their lane.
__m128i escaped_lanes(__m128i bytes) {
  const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(' ')),
                                          _mm_cmpgt_epi8(_mm_set1_epi8(0x7f), bytes));
  return _mm_or_si128(_mm_andnot_si128(printable, _mm_set1_epi8(-1)),
                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')));
}

// The first of the first `size` bytes whose form brings the line, `j` characters so far, to 73
// characters or more; 16 if none does.
unsigned first_reaching(__m128i escaped, unsigned size, int j) {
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
void put_forms(char* out, __m128i bytes, unsigned escaped, unsigned break_after) {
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
  const char* const rows = group_shuffles.shuffle[0][0];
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

void encode_ssse3(Cursor& at, int& line_j, bool& line_break_due) {
  if (at.src_end - at.src < chunk || at.dst_end - at.dst < 8 * chunk) return;
  int j = line_j;
  bool break_due = line_break_due;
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
      if (break_due) {
        dst = put_text(dst, "=\r\n");
        j = 0;
      }
      const __m128i escaped_vector = escaped_lanes(bytes);
      const unsigned escaped =
          static_cast<unsigned>(_mm_movemask_epi8(escaped_vector)) & ((1u << size) - 1);
      const auto total = static_cast<int>(size) + 2 * __builtin_popcount(escaped);
      // A break after the last of these bytes is decided by the next byte, as on the plain path.
      const unsigned reaching =
          j + total < soft_break_at ? chunk : first_reaching(escaped_vector, size, j);
      if (reaching + 1 < size) {
        put_forms<true>(dst, bytes, escaped, reaching);
        dst += total + 3;
        j = total - static_cast<int>(reaching + 1) -
            2 * __builtin_popcount(escaped & ((2u << reaching) - 1));
      } else {
        put_forms<false>(dst, bytes, escaped, 0);
        dst += total;
        j += total;
        break_due = j >= soft_break_at;
      }
    }
    src += size;
    if (size == chunk) continue;
    if (*src == '\r') break;  // the plain path holds CRs until it knows what they are
    dst = put_text(dst, "\r\n\0") - 1;
    j = 0;
    break_due = false;
    ++src;
  }
  line_j = j;
  line_break_due = break_due;
  at.src = src;
  at.dst = dst;
}

}  // namespace codec::simd
