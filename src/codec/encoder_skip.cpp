// The encoder's pass: the state that feeding a stretch of input leaves, worked out from the sizes
// of the forms alone, without writing them. Where no LF comes between, only the soft line breaks
// change the state, which line_walk.hpp finds over the bytes' escapes: marked here eight bytes
// at a time, or by the path's kernel (simd/skip.hpp), which walks the line itself too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/encoder.hpp"
#include "codec/implementations.hpp"
#include "codec/line_walk.hpp"
#include "codec/words.hpp"

namespace qpconv::detail {
namespace {

constexpr bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

}  // namespace

void Encoder::skip(std::span<const char> in) {
  const Rules& rules = *rules_;
  if (rules.utf8) {
    skip_by_encoding(in);
    return;
  }
  State s = state;
  const char* from = in.data();
  const char* const end = from + in.size();
  // CRs at the end may yet end the line, and stay held.
  const char* const crs = rules.binary ? end : words::run_start(from, end, '\r');
  if (from != crs) {
    // A byte other than CR follows what the state holds, which it makes forms (an LF after them
    // ends the line all the same).
    if (s.held_blank != 0) s.column = walk(s.column, &s.held_blank, &s.held_blank + 1);
    s.column = after_forms(s.column, s.held_crs, 3, rules.break_at);
    s.held_blank = 0;
    s.held_crs = 0;
    // A blank before the CRs at the end, or last, is held too.
    const auto last = static_cast<unsigned char>(crs[-1]);
    const bool blank_held = rules.hold_blanks && is_blank(last) && rules.forms[last].size == 1;
    s.column = walk(s.column, from, crs - (blank_held ? 1 : 0));
    if (blank_held) s.held_blank = static_cast<char>(last);
  }
  s.held_crs += static_cast<std::uint64_t>(end - crs);
  s.break_due = s.column >= rules.break_at;
  state = s;
}

void Encoder::skip_by_encoding(std::span<const char> in) {
  std::array<char, 4096> discarded;
  while (!in.empty()) in = in.subspan(feed(in, discarded).read);
}

int Encoder::walk(int column, const char* from, const char* to) const {
  if (from == to) return column;
  // The last byte is taken alone: a line that it brings to break_at characters must say so.
  const char* const last = to - 1;
#if CODEC_SIMD
  if (path_ != Path::plain) {
    simd::EncodeRules rules{{},    rules_->break_at, rules_->binary, rules_->compact, rules_->lf,
                            false, nullptr};
    std::memcpy(rules.literal_rows, rules_->literal_rows, sizeof rules.literal_rows);
    const auto bytes = static_cast<std::size_t>(last - from) / 64 * 64;
    column = row_of(path_)->skip(from, bytes, column, rules);
    from += bytes;
  }
#endif
  column = walk_line(column, from, static_cast<std::size_t>(last - from) / 8 * 8, rules_->break_at,
                     [this](const char* bytes, std::size_t size, unsigned char* marks) {
                       return mark_escapes(bytes, size, marks);
                     });
  from += (last - from) / 8 * 8;
  for (; from != to; ++from) {
    const auto c = static_cast<unsigned char>(*from);
    if (c == '\n' && !rules_->binary) {
      column = 0;
      continue;
    }
    column = (column >= rules_->break_at ? 0 : column) + rules_->forms[c].size;
  }
  return column;
}

std::size_t Encoder::mark_escapes(const char* from, std::size_t bytes, unsigned char* marks) const {
  const Rules& rules = *rules_;
  std::size_t line_start = 0;
  for (std::size_t at = 0; at < bytes; at += 8) {
    const std::uint64_t word = words::load(from + at);
    std::uint64_t escapes = 0;
    if (rules.escapes_printables) {
      for (unsigned k = 0; k < 8; ++k) {
        const auto c = static_cast<unsigned char>(from[at + k]);
        escapes |= rules.forms[c].size > 1 ? words::first(k + 1) & ~words::first(k) : 0;
      }
    } else {
      const std::uint64_t low7 = word & ~words::high_bits, ascii = ~word & words::high_bits;
      const std::uint64_t blanks = rules.compact ? words::blank_marks(low7, ascii) : 0;
      escapes = ~words::literal_marks(low7, ascii, blanks) & words::high_bits;
    }
    marks[at / 8] = static_cast<unsigned char>(words::mark_bits(escapes));
    if (const std::uint64_t lfs = rules.binary ? 0 : words::equal(word, '\n'); lfs != 0) {
      line_start = at + 8 - static_cast<std::size_t>(words::after_last(lfs));
    }
  }
  return line_start;
}

}  // namespace qpconv::detail
