#pragma once

// What the encoder's kernels share (encode.hpp and its methods): which bytes of a chunk are
// escaped, where its lines end, and the soft line break and line end as the rules write them.
// Written once over Vector (vectors.hpp) and built for each instruction set by its own file.

#include <cstdint>
#include <cstring>

#include "codec/simd/escapes.hpp"
#include "codec/simd/kernels.hpp"
#include "codec/simd/lanes.hpp"
#include "codec/utf8.hpp"

namespace qpconv::detail::simd {
namespace {

constexpr char hex_digits[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                 '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// Each byte's form as an escape, and a fourth byte that what follows overwrites. (A plain array:
// std::array's members would be inline functions that every kernel's object defines.)
struct EscapeForms {
  char of[256][4];
};
constexpr EscapeForms escape_forms = [] {
  EscapeForms forms{};
  for (unsigned c = 0; c < 256; ++c) {
    forms.of[c][0] = '=';
    forms.of[c][1] = hex_digits[c >> 4];
    forms.of[c][2] = hex_digits[c & 15];
  }
  return forms;
}();

// The rules' tables as vectors, and the soft line break's column as the kernels reckon with it.
struct Tables : Literals {
  explicit Tables(const EncodeRules& rules)
      : Literals(rules),
        break_at(rules.break_at),
        escape_run(static_cast<unsigned>(rules.break_at + 2) / 3) {}

  int break_at;
  // A line of fewer bytes than this cannot reach a soft line break, even all escapes.
  unsigned escape_run;
};

// Space and tab: in compact mode outside binary mode, escaped before an LF, so that none ends a
// line, and left to the plain path where a CR or a byte not yet known comes after them.
Lanes blanks(Vector bytes) { return bytes.is(' ') | bytes.is('\t'); }

// The uppercase hexadecimal digits of each byte of a chunk.
struct HexDigits {
  Vector high, low;
};

HexDigits digits_of(Vector bytes) {
  const Vector digits = Vector::repeat16(hex_digits);
  return {bytes.high_nibbles().looked_up_in(digits),
          (bytes & Vector::splat(0x0f)).looked_up_in(digits)};
}

// The size of the forms of the first `bytes` bytes, whose escapes are `escaped`.
int forms_size(std::uint64_t escaped, unsigned bytes) {
  return static_cast<int>(bytes) + 2 * popcount(escaped & below(bytes));
}

// Of the bytes whose escapes are `escaped`, the first whose forms bring a line of `column`
// characters to a soft line break; one must. Found by halving: the most bytes whose forms stay
// short of it.
unsigned first_reaching(std::uint64_t escaped, int column, int break_at) {
  const int need = break_at - column;
  unsigned short_of = 0;
  for (unsigned step = Vector::lanes / 2; step > 0; step /= 2) {
    if (forms_size(escaped, short_of + step) < need) short_of += step;
  }
  return short_of;
}

// A chunk's bytes as the chunk methods take them.
struct ChunkClasses {
  // Escaped, LFs and CRs among them (and, in compact mode, a blank before an LF).
  std::uint64_t escaped;
  std::uint64_t lfs;
  // LFs and the CRs that end a line (followed by LF, over any run of CRs), within `size`.
  std::uint64_t line_ends;
  // The bytes taken: short of CRs that run to the end of the chunk, which wait for what follows
  // them, and of a blank that a CR or a byte not yet known follows in compact mode.
  unsigned size;
};

[[gnu::always_inline]] inline ChunkClasses classify(Vector bytes, const Tables& tables, bool binary,
                                                    bool blanks_stop) {
  constexpr unsigned lanes = Vector::lanes;
  std::uint64_t escaped = escapes(bytes, tables).bits() & below(lanes);
  const std::uint64_t lfs = binary ? 0 : bytes.is('\n').bits();
  const std::uint64_t crs = binary ? 0 : bytes.is('\r').bits();
  unsigned size = lanes;
  std::uint64_t ending_crs = 0;
  if (crs != 0) {
    ending_crs = back_through_runs(crs & lfs >> 1, crs);
    size = lanes - static_cast<unsigned>(popcount(run_at_end(crs)));
  }
  if (blanks_stop) {
    const std::uint64_t blank = blanks(bytes).bits();
    escaped |= blank & lfs >> 1;
    // The byte after the chunk's last lane is not known here.
    const std::uint64_t stops = blank & (crs >> 1 | 1ull << (lanes - 1)) & below(size);
    if (stops != 0) size = static_cast<unsigned>(countr_zero(stops));
  }
  return {escaped, lfs, (lfs | ending_crs) & below(size), size};
}

// The lane of the first of `lanes` at `from` or after, or `otherwise` if there is none.
unsigned first_from(std::uint64_t lanes, unsigned from, unsigned otherwise) {
  const std::uint64_t ahead = lanes & ~below(from);
  return ahead == 0 ? otherwise : static_cast<unsigned>(countr_zero(ahead));
}

// A soft line break and a line end as the rules write them, each stored with one 4-byte copy:
// kept in the kernel's own copy, as stores to the output may alias the rules.
struct LineMarks {
  explicit LineMarks(const EncodeRules& rules)
      : soft_break_size(rules.lf ? 2 : 3), line_end_size(rules.lf ? 1 : 2) {
    std::memcpy(soft_break, rules.lf ? "=\n\0" : "=\r\n", 4);
    std::memcpy(line_end, rules.lf ? "\n\0\0" : "\r\n\0", 4);
  }

  char* put_soft_break(char* out) const {
    std::memcpy(out, soft_break, 4);
    return out + soft_break_size;
  }
  char* put_line_end(char* out) const {
    std::memcpy(out, line_end, 4);
    return out + line_end_size;
  }

  char soft_break[4];
  char line_end[4];
  unsigned soft_break_size;
  unsigned line_end_size;
};

// With `utf8`, where a soft line break due before the byte at `src` would part a sequence: its
// `back` bytes before `src`, escapes all on the line and the last forms at `out`, are written
// again after a soft line break, which comes before them instead. Returns the output after them.
char* break_before_sequence(char* out, const char* src, std::size_t back, const LineMarks& marks) {
  out = marks.put_soft_break(out - 3 * back);
  for (const char* byte = src - back; byte != src; ++byte) {
    std::memcpy(out, escape_forms.of[static_cast<unsigned char>(*byte)], 4);
    out += 3;
  }
  return out;
}

// With `utf8`, where a method stops: the bytes just before `src` of a sequence begun at `from` or
// after and still open, whose forms end the line of `column` characters at `out`, are given back,
// so that no soft line break parts the sequence when its next bytes come. (Where the line holds
// fewer characters, a soft line break came inside the sequence, which is then no sequence a line
// keeps whole.)
void give_back_open(const char*& src, char*& out, int& column, const char* from) {
  const std::size_t back = utf8::open_bytes(src, from);
  const auto size = static_cast<int>(3 * back);
  if (back == 0 || column < size) return;
  src -= back;
  out -= size;
  column -= size;
}

}  // namespace
}  // namespace qpconv::detail::simd
