#pragma once

// The encoder's kernel, written once over Vector (vectors.hpp) and built for each instruction set
// by its own file.
//
// Text goes in blocks of up to 2 KiB, in two passes. The first builds the forms of every byte
// (an LF's and a CR's too, as "=0A" and "=0D") eight bytes at a time by one byte shuffle, looked
// up by which of the eight are escaped, and notes where each LF's form starts. The second copies
// the lines out: where the form that brings a line to the soft line break's column ends is read
// off the text itself (only an escape has a '='), a soft line break follows it unless the line
// ends there, each LF's form becomes the line end and the CRs' forms just before it are dropped.
//
// The options change the tests, not the shape: which bytes are escaped is looked up in a table
// the encoder builds from them, the soft line break's column is a value, in binary mode no byte
// ends a line, and in compact mode a blank before a line end is escaped, seen from the byte
// after it; a blank whose byte after it is a CR or not yet known stops the kernel there, for the
// plain path to decide.
//
// A block of many short lines, which the second pass would take one line at a time, goes chunk
// by chunk instead, and so do narrow lines, which it would take a few characters at a time: the
// bytes are classed with compares as literals, escapes, LFs and CRs that end a line (followed by
// LF, over any run of CRs), and their forms built four bytes at a time by one shuffle looked up
// by the classes of the four, line ends and all. Where soft line breaks fall among the bytes of
// a line, a table the encoder builds gives them eight bytes at a time, from the line's
// characters before the eight and which of them are escaped, with the characters after them:
// one look-up a step, whatever the width, and a shuffle that builds four bytes' forms with the
// soft line breaks among them.

#include <cstdint>
#include <cstring>

#include "codec/layout.hpp"
#include "codec/simd/kernels.hpp"
#include "codec/simd/lanes.hpp"

namespace qpconv::detail::simd {
namespace {

// A group's bytes and their forms' pieces, laid out in a 128-bit lane as
// [b0 b1 b2 b3 H0 H1 H2 H3 L0 L1 L2 L3 = = CR LF], H and L the hexadecimal digits.
enum Piece : char { high_digit = 4, low_digit = 8, equals = 12, cr = 14, lf = 15 };

// For each class of the four bytes of a group (bit k: byte k is escaped or a CR that ends a line;
// bit 4 + k: byte k is an LF or a CR that ends a line), the shuffle that builds their forms, with
// lines ended in CR LF or in LF.
template <bool crlf>
constexpr auto group_forms = shuffle_table<16>([](unsigned classes, auto put) {
  for (char k = 0; k < 4; ++k) {
    const bool escape = classes >> k & 1, line_end = classes >> (4 + k) & 1;
    if (escape && !line_end) {
      put(equals);
      put(static_cast<char>(high_digit + k));
      put(static_cast<char>(low_digit + k));
    } else if (line_end && !escape) {
      if (crlf) put(cr);
      put(lf);
    } else if (!escape) {
      put(k);
    }
  }
});

// For each group of four bytes on a line that soft line breaks cross (bit k: byte k is escaped;
// bit 4 + k: a soft line break comes before byte k), the shuffle that builds their forms and the
// soft line breaks, with lines ended in CR LF or in LF.
template <bool crlf>
constexpr auto broken_group_forms = shuffle_table<32>([](unsigned classes, auto put) {
  for (char k = 0; k < 4; ++k) {
    if (classes >> (4 + k) & 1) {
      put(equals);
      if (crlf) put(cr);
      put(lf);
    }
    if (classes >> k & 1) {
      put(equals);
      put(static_cast<char>(high_digit + k));
      put(static_cast<char>(low_digit + k));
    } else {
      put(k);
    }
  }
});

constexpr char hex_digits[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                 '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// Bit k set at place k, for the high four bits of a byte below 0x80.
constexpr char high_bit_of[16] = {1, 2, 4, 8, 16, 32, 64, static_cast<char>(0x80)};

// The rules' tables as vectors, and the soft line break's column as the kernels reckon with it.
struct Tables {
  explicit Tables(const EncodeRules& rules)
      : literal_rows(Vector::repeat16(rules.literal_rows)),
        high_bits(Vector::repeat16(high_bit_of)),
        break_at(rules.break_at),
        escape_run(static_cast<unsigned>(rules.break_at + 2) / 3) {}

  Vector literal_rows;
  Vector high_bits;
  int break_at;
  // A line of fewer bytes than this cannot reach a soft line break, even all escapes.
  unsigned escape_run;
};

// The bytes of a chunk that are escaped: all but those literal_rows has, and every byte from
// 0x80 (a shuffle makes zero of it).
Lanes escapes(Vector bytes, const Tables& tables) {
  const Vector row = bytes.looked_up_in(tables.literal_rows);
  return (row & bytes.high_nibbles().looked_up_in(tables.high_bits)).is(0);
}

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

// Whether `lanes` holds a run of `run` set bits.
constexpr bool has_run(std::uint64_t lanes, unsigned run) {
  if (static_cast<unsigned>(popcount(lanes)) < run) return false;
  for (unsigned have = 1; have < run;) {
    const unsigned step = have < run - have ? have : run - have;
    lanes &= lanes >> step;
    have += step;
  }
  return lanes != 0;
}

// The size of the forms of the first `bytes` bytes, whose escapes are `escaped`.
int forms_size(std::uint64_t escaped, unsigned bytes) {
  return static_cast<int>(bytes) + 2 * popcount(escaped & below(bytes));
}

// Of the bytes whose escapes are `escaped`, the first whose forms bring a line of `j` characters
// to a soft line break; one must. Found by halving: the most bytes whose forms stay short of it.
unsigned first_reaching(std::uint64_t escaped, int j, int break_at) {
  const int need = break_at - j;
  unsigned short_of = 0;
  for (unsigned step = Vector::lanes / 2; step > 0; step /= 2) {
    if (forms_size(escaped, short_of + step) < need) short_of += step;
  }
  return short_of;
}

// Where a line's forms have got to in the output, and its characters.
struct BrokenLine {
  char* out;
  int j;
};

// The chunk's groups, and their forms written out.
class Groups {
 public:
  explicit Groups(Vector bytes) {
    const auto [high, low] = digits_of(bytes);
    const Vector marks = Vector::splat4('=' | '=' << 8 | '\r' << 16 | '\n' << 24);
    const Vector bytes_high[2] = {bytes.low4_with(high), bytes.high4_with(high)};
    const Vector low_marks[2] = {low.low4_with(marks), low.high4_with(marks)};
    groups_[0] = bytes_high[0].low8_with(low_marks[0]);
    groups_[1] = bytes_high[0].high8_with(low_marks[0]);
    groups_[2] = bytes_high[1].low8_with(low_marks[1]);
    groups_[3] = bytes_high[1].high8_with(low_marks[1]);
  }

  // Writes the forms of the first `size` bytes (all the chunk's if `whole`), classed by `escapes`
  // and `line_ends` as group_forms is indexed, at `out`, with up to 16 bytes of scratch after
  // them.
  template <bool crlf, bool whole = false>
  [[gnu::always_inline]] char* put(char* out, std::uint64_t escapes, std::uint64_t line_ends,
                                   unsigned size = Vector::lanes) const {
    constexpr auto& group_table = group_forms<crlf>;
    char* at = out;
#pragma GCC unroll 16
    for (unsigned group = 0; group < Vector::lanes / 4; ++group) {
      if (!whole && 4 * group >= size) break;
      const unsigned classes =
          static_cast<unsigned>((escapes >> 4 * group & 15) | (line_ends >> 4 * group & 15) << 4);
      // Group g is in 128-bit lane g / 4 of groups_[g % 4], as the in-lane unpacks leave it.
      groups_[group % 4]
          .lane(group / 4)
          .shuffled(Bytes16::load_aligned(group_table.shuffle[classes]))
          .store(at);
      at += group_table.size[classes];
    }
    if (whole) return at;
    // A last group cut short at `size` was built whole, its bytes past it as scratch: the forms
    // end where the first `size` bytes' do.
    const std::uint64_t kept = below(size);
    return out + size + 2 * popcount(escapes & ~line_ends & kept) +
           (crlf ? popcount(line_ends & ~escapes & kept) : 0) -
           popcount(escapes & line_ends & kept);
  }

  // Writes the forms of the first `size` bytes (all the chunk's if `whole`), all on one line,
  // whose escapes are `escapes`, with a soft line break before each that finds the line at its
  // column, the line having `j` characters before them (at most break_at + 2); up to 32 bytes of
  // scratch follow. Eight bytes are a step of `break_steps` (EncodeRules), whose row for their
  // escapes is read at the line's characters before them: what the next step waits for is only
  // the characters after them.
  template <bool crlf, bool whole = false>
  [[gnu::always_inline]] BrokenLine put_broken(char* out, std::uint64_t escapes, int j,
                                               const std::uint32_t* break_steps, unsigned columns,
                                               unsigned size = Vector::lanes) const {
    constexpr auto& group_table = broken_group_forms<crlf>;
    char* at = out;
    auto column = static_cast<unsigned>(j);
    std::uint64_t breaks = 0;
#pragma GCC unroll 8
    for (unsigned start = 0; start < Vector::lanes; start += 8) {
      if (!whole && start >= size) break;
      const std::uint32_t* const row = break_steps + (escapes >> start & 0xff) * columns;
      const std::uint32_t step = row[column];
      column = step >> 24;
      if (!whole) breaks |= static_cast<std::uint64_t>(step >> 16 & 0xff) << start;
      const unsigned first_classes = step & 0xff, second_classes = step >> 8 & 0xff;
      const unsigned group = start / 4;
      // Group g is in 128-bit lane g / 4 of groups_[g % 4], as the in-lane unpacks leave it.
      Bytes32::shuffled(groups_[group % 4].lane(group / 4), group_table.shuffle[first_classes])
          .store(at);
      at += group_table.size[first_classes];
      Bytes32::shuffled(groups_[(group + 1) % 4].lane(group / 4),
                        group_table.shuffle[second_classes])
          .store(at);
      at += group_table.size[second_classes];
    }
    if (whole) return {at, static_cast<int>(column)};
    // The last eight may have been cut short at `size`, their bytes past it built as scratch.
    breaks &= below(size);
    const int forms = forms_size(escapes, size);
    out += forms + (crlf ? 3 : 2) * popcount(breaks);
    if (breaks == 0) return {out, j + forms};
    const auto last_break = static_cast<unsigned>(63 - countl_zero(breaks));
    return {out, forms_size(escapes >> last_break, size - last_break)};
  }

 private:
  Vector groups_[4];
};

// A soft line break and a line end as the rules write them, stored with one 4-byte copy.
char* put_soft_break(char* out, const EncodeRules& rules) {
  std::memcpy(out, rules.lf ? "=\n\0" : "=\r\n", 4);
  return out + (rules.lf ? 2 : 3);
}

char* put_line_end(char* out, const EncodeRules& rules) {
  std::memcpy(out, "\r\n\0", 4);
  if (rules.lf) std::memcpy(out, "\n\0\0", 4);
  return out + (rules.lf ? 1 : 2);
}

// For each set of escaped bytes among eight (bit k: byte k is escaped), the shuffle that builds
// their forms from [S0 L0 S1 L1 ... S7 L7], S the byte itself for a literal and its high digit
// for an escape, L its low digit: 0x80 (a zero, later '=') where an escape's '=' goes.
constexpr auto span_forms = shuffle_table<32>([](unsigned escaped, auto put) {
  for (char k = 0; k < 8; ++k) {
    if (escaped >> k & 1) put(static_cast<char>(0x80));
    put(static_cast<char>(2 * k));
    if (escaped >> k & 1) put(static_cast<char>(2 * k + 1));
  }
});

// Writes 32 bytes at `out`: `shuffle` applied to `sources`, each zero turned into '='.
[[gnu::always_inline]] inline void put_span(char* out, Bytes16 sources, const char* shuffle) {
  Bytes32::shuffled(sources, shuffle).zeros_as('=').store(out);
}

// The most input bytes one block of the two passes takes.
constexpr unsigned block_bytes = 2048;

// The forms of a block of input, every byte's, an LF's as "=0A" and a CR's as "=0D", and where
// each LF's form starts.
struct BlockForms {
  alignas(64) char text[3 * block_bytes + 128];
  std::uint32_t lf_at[block_bytes + 1];
  unsigned size = 0;
  unsigned lfs = 0;
  // The bytes these are the forms of: all the block's, or those before a stop (Blanks).
  unsigned taken = 0;
};

// The first pass: the forms of `bytes` bytes from `src`, a whole number of chunks, up to a stop
// in compact mode (where the byte after the block is read too). False, with the pass given up,
// for text of many short lines, which the second pass would take one at a time.
bool expand(const char* src, unsigned bytes, BlockForms& forms, const EncodeRules& rules,
            const Tables& tables) {
  char* out = forms.text;
  unsigned lfs = 0;
  forms.taken = bytes;
  for (unsigned chunk = 0; chunk < bytes; chunk += Vector::lanes) {
    if (chunk == 256 && 16 * lfs > chunk) return false;
    const Vector data = Vector::load(src + chunk);
    Lanes escape = escapes(data, tables);
    std::uint64_t escaped = escape.bits() & below(Vector::lanes);
    // The place of the first LF is noted whether the chunk has one or not, and the count says
    // whether it is real: prose, an LF a line, takes no branch on where its lines end.
    std::uint64_t lf = rules.binary ? 0 : data.is('\n').bits();
    unsigned size = Vector::lanes;
    if (rules.compact && !rules.binary) {
      const Vector next = Vector::load(src + chunk + 1);
      const Lanes blank = blanks(data);
      escape = escape | (blank & next.is('\n'));
      escaped = escape.bits() & below(Vector::lanes);
      if (const std::uint64_t stops = (blank & next.is('\r')).bits(); stops != 0) {
        size = static_cast<unsigned>(countr_zero(stops));
        lf &= below(size);
        forms.taken = chunk + size;
      }
    }
    const auto lf_count = static_cast<unsigned>(popcount(lf));
    // The place of the first LF in `lanes`. With the top bit set the zeros are counted without a
    // branch; a place that this gives for an LF the chunk does not have is never read.
    const auto lf_place = [&](std::uint64_t lanes) {
      const auto lane = static_cast<unsigned>(countr_zero(lanes | 1ull << 63));
      return static_cast<std::uint32_t>(out - forms.text + forms_size(escaped, lane));
    };
    forms.lf_at[lfs] = lf_place(lf);
    lf &= lf - 1;
    for (unsigned more = lfs + 1; lf != 0; lf &= lf - 1) forms.lf_at[more++] = lf_place(lf);
    lfs += lf_count;
    const auto [high, low] = digits_of(data);
    const Vector firsts = Vector::select(escape, high, data);
    const Vector sources[2] = {firsts.low1_with(low), firsts.high1_with(low)};
    char* const chunk_out = out;
#pragma GCC unroll 8
    for (unsigned group = 0; group < Vector::lanes / 8; ++group) {
      const auto escapes = static_cast<unsigned>(escaped >> 8 * group & 0xff);
      // Group g is in 128-bit lane g / 2 of sources[g % 2], as the in-lane unpacks leave it.
      put_span(out, sources[group % 2].lane(group / 2), span_forms.shuffle[escapes]);
      out += span_forms.size[escapes];
    }
    if (size < Vector::lanes) {
      out = chunk_out + forms_size(escaped, size);
      break;
    }
  }
  // What the second pass reads past the forms, and never uses, is zeros.
  for (unsigned at = 0; at < 128; at += Vector::lanes) Vector::splat(0).store(out + at);
  forms.size = static_cast<unsigned>(out - forms.text);
  forms.lfs = lfs;
  return true;
}

// The longest piece of a line the second pass copies: up to the form that brings the line to a
// soft line break, which may be an escape that starts just before.
constexpr unsigned longest_piece = max_width - 1;

// Copies `size` characters, at most longest_piece, from `text` to `out`, with scratch after them
// up to longest_piece rounded up to a vector: always the same stores, whatever the size.
char* copy_piece(char* out, const char* text, unsigned size) {
#pragma GCC unroll 8
  for (unsigned at = 0; at < longest_piece; at += Vector::lanes) {
    Vector::load(text + at).store(out + at);
  }
  return out + size;
}

bool is_cr_form(const char* form) { return std::memcmp(form, "=0D", 3) == 0; }

// Where the text of `line` ends, at `from` or after: before its LF's form and the CRs' forms just
// before that; for the block's last line, which no LF ends, at the end of the forms.
unsigned line_end(const BlockForms& forms, unsigned line, unsigned from) {
  if (line == forms.lfs) return forms.size;
  unsigned end = forms.lf_at[line];
  while (end - from >= 3 && is_cr_form(forms.text + end - 3)) end -= 3;
  return end;
}

// The characters of the line's text at `text`, `left` of them, that follow a line of `j`
// characters up to a soft line break: all of them if the line ends first. Computed, not branched
// on, as prose has no pattern to guess: the character that brings the line to the break ends its
// form, or is one of an escape's digits (an escape has its '=' where it starts, and nothing else
// has one). The text after the line's is read, never used.
unsigned piece_before_break(const char* text, unsigned left, int j, int break_at) {
  const auto reach = static_cast<unsigned>(break_at - j);
  const unsigned last_starts = text[reach - 1] == '=';
  const unsigned before_last_starts = reach >= 2 && text[reach - 2] == '=';
  const unsigned reaching = reach + 2 * last_starts + (before_last_starts & ~last_starts);
  return reaching < left ? reaching : left;
}

// The second pass: the lines of `forms` into `out`, a soft line break after the form that brings
// a line to `break_at` characters or more unless it is the line's last, each LF's form written as
// the line end and the CRs' forms just before it dropped. `j` and `break_due` are the encoder's.
char* place_lines(const BlockForms& forms, char* out, int& j, bool& break_due,
                  const EncodeRules& rules) {
  const char* const text = forms.text;
  unsigned from = 0;
  for (unsigned line = 0; line <= forms.lfs; ++line) {
    const unsigned end = line_end(forms, line, from);
    // A line left at a soft line break's column breaks before anything more is added to it; if
    // it ends here instead, it just ends.
    if (break_due) {
      if (end > from) out = put_soft_break(out, rules);
      j = 0;
      break_due = false;
    }
    for (;;) {
      const unsigned piece = piece_before_break(text + from, end - from, j, rules.break_at);
      out = copy_piece(out, text + from, piece);
      if (piece == end - from) break;
      out = put_soft_break(out, rules);
      j = 0;
      from += piece;
    }
    if (line < forms.lfs) {
      out = put_line_end(out, rules);
      j = 0;
      from = forms.lf_at[line] + 3;
    } else {
      j += static_cast<int>(end - from);
      break_due = j >= rules.break_at;
    }
  }
  return out;
}

// Kept apart from the two passes, whose loops it would otherwise crowd.
template <bool crlf>
[[gnu::noinline]] void encode_chunks(Stream& at, int& line_j, bool& line_break_due,
                                     const EncodeRules& rules, const Tables& tables) {
  constexpr unsigned lanes = Vector::lanes;
  // A chunk writes at most a soft line break and a form of 3 bytes a byte, a line end, and
  // scratch.
  constexpr std::ptrdiff_t room = 6 * lanes + 2 + 32;
  if (at.src_end - at.src < lanes || at.dst_end - at.dst < room) return;
  // Kept here, as stores to the output may alias the rules.
  const EncodeRules own = rules;
  const bool binary = own.binary, blanks_stop = own.compact && !own.binary;
  const int break_at = own.break_at;
  const std::uint32_t* const break_steps = own.break_steps;
  const auto columns = static_cast<unsigned>(break_at + 3);
  // The line's pending soft line break is due where it has break_at characters or more, as the
  // encoder's `break_due` says.
  int j = line_j;
  const char* src = at.src;
  const char* const last_src = at.src_end - lanes;
  char* dst = at.dst;
  char* const last_dst = at.dst_end - room;
  while (src <= last_src && dst <= last_dst) {
    const Vector bytes = Vector::load(src);
    std::uint64_t escaped = escapes(bytes, tables).bits() & below(lanes);
    const std::uint64_t lfs = binary ? 0 : bytes.is('\n').bits();
    const std::uint64_t crs = binary ? 0 : bytes.is('\r').bits();
    unsigned size = lanes;
    std::uint64_t ending_crs = 0;
    if (crs != 0) {
      ending_crs = back_through_runs(crs & lfs >> 1, crs);
      // CRs that run to the end of the chunk wait for what follows them.
      size = lanes - static_cast<unsigned>(popcount(run_at_end(crs)));
    }
    if (blanks_stop) {
      const std::uint64_t blank = blanks(bytes).bits();
      escaped |= blank & lfs >> 1;
      // The byte after the chunk's last lane is not known here.
      const std::uint64_t stops = blank & (crs >> 1 | 1ull << (lanes - 1)) & below(size);
      if (stops != 0) size = static_cast<unsigned>(countr_zero(stops));
    }
    const std::uint64_t line_ends = (lfs | ending_crs) & below(size);
    const auto first_end = line_ends == 0 ? size : static_cast<unsigned>(countr_zero(line_ends));
    if (first_end == 0 && size == 0) break;  // a run of CRs longer than the chunk, or a stop
    // A line left at a soft line break's column breaks before anything more is added to it; if
    // it ends here instead, it just ends. The steps put that break themselves.
    if (break_steps == nullptr && first_end > 0 && j >= break_at) {
      dst = put_soft_break(dst, own);
      j = 0;
    }
    const Groups groups(bytes);
    const std::uint64_t line_escapes = escaped & below(first_end);
    const int line_size = j + forms_size(line_escapes, first_end);
    const bool line_breaks = line_size >= break_at;
    // Lines that end within the chunk. If none can reach a soft line break, the chunk is built
    // whole; else up to the first line end.
    const std::uint64_t later = below(size) & ~below(first_end + 1) & ~line_ends;
    if (first_end < size && !line_breaks && !has_run(later, tables.escape_run)) {
      dst = groups.put<crlf>(dst, escaped & ~lfs, line_ends, size);
      const auto last_end = static_cast<unsigned>(63 - countl_zero(line_ends));
      const std::uint64_t last_line = below(size) & ~below(last_end + 1);
      j = popcount(last_line) + 2 * popcount(escaped & last_line);
      src += size;
      continue;
    }
    // The bytes up to the first line end continue the line, with every soft line break that
    // falls among them.
    if (break_steps != nullptr) {
      const BrokenLine line =
          first_end == lanes
              ? groups.put_broken<crlf, true>(dst, line_escapes, j, break_steps, columns)
              : groups.put_broken<crlf>(dst, line_escapes, j, break_steps, columns, first_end);
      dst = line.out;
      j = line.j;
    } else {
      if (line_breaks) {
        // Without steps, for wide lines, the chunk is built up to a soft line break, and the
        // next one starts after it.
        const unsigned reaching = first_reaching(line_escapes, j, break_at);
        if (reaching + 1 < first_end) {
          dst = put_soft_break(groups.put<crlf>(dst, line_escapes, 0, reaching + 1), own);
          j = 0;
          src += reaching + 1;
          continue;
        }
      }
      dst = first_end == lanes ? groups.put<crlf, true>(dst, line_escapes, 0)
                               : groups.put<crlf>(dst, line_escapes, 0, first_end);
      j = line_size;
    }
    if (first_end == size) {
      src += size;
    } else {
      dst = put_line_end(dst, own);
      j = 0;
      src += countr_zero(lfs & ~below(first_end)) + 1;
    }
  }
  line_j = j;
  // A break after the last byte taken is decided by the next byte.
  line_break_due = j >= break_at;
  at.src = src;
  at.dst = dst;
}

// Chunk by chunk, with the line end the rules ask for.
void take_chunks(Stream& at, int& j, bool& break_due, const EncodeRules& rules,
                 const Tables& tables) {
  if (rules.lf) {
    encode_chunks<false>(at, j, break_due, rules, tables);
  } else {
    encode_chunks<true>(at, j, break_due, rules, tables);
  }
}

// The kernel: blocks in two passes, or chunk by chunk where lines are short or narrow.
void encode_blocks(Stream& at, int& j, bool& break_due, const EncodeRules& rules) {
  const Tables tables(rules);
  if (rules.break_steps != nullptr) {
    take_chunks(at, j, break_due, rules, tables);
    return;
  }
  // Compact mode reads the byte after a block.
  const std::size_t after = rules.compact && !rules.binary ? 1 : 0;
  // A block's forms, soft line breaks and scratch fit in four bytes a byte and 128; six where a
  // soft line break may follow every form.
  const std::size_t per_byte = rules.break_at >= 9 ? 4 : 6;
  BlockForms forms;
  for (;;) {
    const auto out_left = static_cast<std::size_t>(at.dst_end - at.dst);
    const std::size_t room = out_left > 128 ? (out_left - 128) / per_byte : 0;
    const auto input = static_cast<std::size_t>(at.src_end - at.src);
    const std::size_t left = input > after ? input - after : 0;
    const std::size_t size = left < room ? left : room;
    const auto bytes = static_cast<unsigned>((size < block_bytes ? size : block_bytes) /
                                             Vector::lanes * Vector::lanes);
    if (bytes == 0) return;
    if (!expand(at.src, bytes, forms, rules, tables)) {
      Stream block{at.src, at.src + bytes, at.dst, at.dst_end};
      take_chunks(block, j, break_due, rules, tables);
      if (block.src == at.src) return;
      at.src = block.src;
      at.dst = block.dst;
      continue;
    }
    // CRs at the end of what is taken wait for what follows them.
    unsigned taken = forms.taken;
    while (!rules.binary && taken > 0 && at.src[taken - 1] == '\r') --taken;
    if (taken == 0) return;
    forms.size -= 3 * (forms.taken - taken);
    at.dst = place_lines(forms, at.dst, j, break_due, rules);
    at.src += taken;
  }
}

}  // namespace
}  // namespace qpconv::detail::simd
