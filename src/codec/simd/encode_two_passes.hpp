#pragma once

// The encoder's method for text where many bytes need escaping, in blocks of method_block bytes,
// in two passes. The first builds the forms of every byte (an LF's and a CR's too, as "=0A" and
// "=0D") eight bytes at a time by one byte shuffle, looked up by which of the eight are escaped,
// and notes where each LF's form starts. The second copies the lines out: where the form that
// brings a line to the soft line break's column ends is read off the text itself (only an escape
// has a '='), a soft line break follows it unless the line ends there, each LF's form becomes the
// line end and the CRs' forms just before it are dropped.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/encode_method.hpp"
#include "codec/simd/encode_classes.hpp"
#include "qpconv/options.hpp"

namespace qpconv::detail::simd {
namespace {

// For each set of escaped bytes among eight (bit k: byte k is escaped), the shuffle that builds
// their forms from [S0 L0 S1 L1 ... S7 L7], S the byte itself for a literal and its high digit
// for an escape, L its low digit: 0xc0 where an escape's '=' goes (Vector::spread).
constexpr auto span_forms = shuffle_table<32>([](unsigned escaped, auto put) {
  for (char k = 0; k < 8; ++k) {
    if (escaped >> k & 1) put(static_cast<char>(0xc0));
    put(static_cast<char>(2 * k));
    if (escaped >> k & 1) put(static_cast<char>(2 * k + 1));
  }
});

// The forms of a block of input, every byte's, an LF's as "=0A" and a CR's as "=0D", and where
// each LF's form starts.
struct BlockForms {
  alignas(64) char text[3 * method_block + 128];
  std::uint32_t lf_at[method_block + 1];
  unsigned size = 0;
  unsigned lfs = 0;
  // The bytes these are the forms of: all the block's, or those before a stop in compact mode.
  unsigned taken = 0;
};

// The first pass: the forms of `bytes` bytes from `src`, a whole number of chunks, up to a stop
// in compact mode (where the byte after the block is read too).
void expand(const char* src, unsigned bytes, BlockForms& forms, const EncodeRules& rules,
            const Tables& tables) {
  char* out = forms.text;
  unsigned lfs = 0;
  forms.taken = bytes;
  for (unsigned chunk = 0; chunk < bytes; chunk += Vector::lanes) {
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
      sources[group % 2].spread(group / 2, span_forms.shuffle[escapes], '=').store(out);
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

// The characters of the line's text at `text`, `left` of them, that follow a line of `column`
// characters up to a soft line break: all of them if the line ends first. Computed, not branched
// on, as prose has no pattern to guess: the character that brings the line to the break ends its
// form, or is one of an escape's digits (an escape has its '=' where it starts, and nothing else
// has one). The text after the line's is read, never used.
unsigned piece_before_break(const char* text, unsigned left, int column, int break_at) {
  const auto reach = static_cast<unsigned>(break_at - column);
  const unsigned last_starts = text[reach - 1] == '=';
  const unsigned before_last_starts = reach >= 2 && text[reach - 2] == '=';
  const unsigned reaching = reach + 2 * last_starts + (before_last_starts & ~last_starts);
  return reaching < left ? reaching : left;
}

// The byte that the form at `form` stands for where it is an escape, or 0 for a literal (ASCII,
// which no UTF-8 sequence holds). Without a branch: text has no pattern to guess.
char byte_of_form(const char* form) {
  const auto digit = [](char c) { return (c & 0xf) + 9 * (c >> 6); };
  const int value = digit(form[1]) << 4 | digit(form[2]);
  return static_cast<char>(form[0] == '=' ? value : 0);
}

// Whether the form at `form` is the escape of a continuation byte, '=' and a first digit from 8
// to B, which alone may go on with a sequence begun before it.
bool continuation_form(const char* form) {
  const unsigned digit = static_cast<unsigned char>(form[1]);
  return (form[0] == '=') & ((digit - '8' < 2u) | (digit - 'A' < 2u));
}

// With `utf8`: where the soft line break after the first `piece` characters of the line's text at
// `text`, before the escape of a continuation byte, would part a sequence that a line holds whole,
// how many of its bytes come before the break, the line breaking before them instead; 0 where it
// parts none. The three bytes on either side are read off their forms (a '=' opens every escape
// and nothing else; after the line's text come its LF's form or zeros): a byte read where no form
// starts comes only after one that no sequence goes on across, and is never looked at.
unsigned parted_forms(const char* text, unsigned piece, int break_at) {
  const auto before = [&](unsigned forms) {
    return piece >= 3 * forms ? byte_of_form(text + piece - 3 * forms) : '\0';
  };
  const char bytes[6] = {before(3),
                         before(2),
                         before(1),
                         byte_of_form(text + piece),
                         byte_of_form(text + piece + 3),
                         byte_of_form(text + piece + 6)};
  return static_cast<unsigned>(utf8::parted_before(bytes + 3, bytes, break_at));
}

// The second pass: the lines of `forms` into `out`, a soft line break after the form that brings
// a line to `break_at` characters or more unless it is the line's last, each LF's form written as
// the line end and the CRs' forms just before it dropped; with `utf8`, before a sequence that the
// break would part. `column` and `break_due` are the encoder's.
template <bool utf8>
char* place_lines(const BlockForms& forms, char* out, int& column, bool& break_due,
                  const EncodeRules& rules) {
  const LineMarks marks(rules);
  const int break_at = rules.break_at;
  const char* const text = forms.text;
  unsigned from = 0;
  for (unsigned line = 0; line <= forms.lfs; ++line) {
    const unsigned end = line_end(forms, line, from);
    // A line left at a soft line break's column breaks before anything more is added to it; if
    // it ends here instead, it just ends.
    if (break_due) {
      if (end > from) out = marks.put_soft_break(out);
      column = 0;
      break_due = false;
    }
    for (;;) {
      unsigned piece = piece_before_break(text + from, end - from, column, break_at);
      if (utf8 && piece < end - from && continuation_form(text + from + piece)) {
        piece -= 3 * parted_forms(text + from, piece, break_at);
      }
      out = copy_piece(out, text + from, piece);
      if (piece == end - from) break;
      out = marks.put_soft_break(out);
      column = 0;
      from += piece;
    }
    if (line < forms.lfs) {
      out = marks.put_line_end(out);
      column = 0;
      from = forms.lf_at[line] + 3;
    } else {
      column += static_cast<int>(end - from);
      break_due = column >= break_at;
    }
  }
  return out;
}

// One block of up to method_block bytes from `at.src` in the two passes, `forms` their scratch.
void encode_two_passes(Stream& at, int& column, bool& break_due, const EncodeRules& rules,
                       const Tables& tables, BlockForms& forms, Tally& held) {
  // Compact mode reads the byte after a block.
  const std::size_t after = rules.compact && !rules.binary ? 1 : 0;
  // A block's forms, soft line breaks (one in 20 characters at most: lines this wide or wider)
  // and scratch fit in four bytes a byte and 128.
  constexpr std::size_t per_byte = 4;
  const auto out_left = static_cast<std::size_t>(at.dst_end - at.dst);
  const std::size_t room = out_left > 128 ? (out_left - 128) / per_byte : 0;
  const auto input = static_cast<std::size_t>(at.src_end - at.src);
  const std::size_t left = input > after ? input - after : 0;
  const std::size_t size = left < room ? left : room;
  const auto bytes = static_cast<unsigned>((size < method_block ? size : method_block) /
                                           Vector::lanes * Vector::lanes);
  if (bytes == 0) return;
  expand(at.src, bytes, forms, rules, tables);
  // A sequence that may go on past what is taken waits for the rest of it, and CRs at the end
  // of what is taken for what follows them.
  unsigned taken = forms.taken;
  if (rules.utf8) taken -= static_cast<unsigned>(utf8::open_bytes(at.src + taken, at.src));
  while (!rules.binary && taken > 0 && at.src[taken - 1] == '\r') --taken;
  if (taken == 0) return;
  forms.size -= 3 * (forms.taken - taken);
  // Kept whole or not, each a loop of its own: the test on each piece costs more than its branch.
  at.dst = rules.utf8 ? place_lines<true>(forms, at.dst, column, break_due, rules)
                      : place_lines<false>(forms, at.dst, column, break_due, rules);
  at.src += taken;
  // Each escape's form is two bytes longer than the byte.
  held = {taken, (forms.size - taken) / 2, forms.lfs};
}

}  // namespace
}  // namespace qpconv::detail::simd
