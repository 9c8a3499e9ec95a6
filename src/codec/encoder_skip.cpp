// The encoder's pass: the state that feeding a stretch of input leaves, worked out from the sizes
// of the forms alone, without writing them. Where no LF comes between, only the soft line breaks
// change the state, which line_walk.hpp finds over the bytes' escapes: marked here eight bytes
// at a time, or by the path's kernel (simd/skip.hpp), which walks the line itself too. A plan of
// the pass walks from every column at once (column_walks.hpp), so that it needs no state.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "codec/column_walks.hpp"
#include "codec/encoder.hpp"
#include "codec/implementations.hpp"
#include "codec/line_walk.hpp"
#include "codec/words.hpp"

namespace qpconv::detail {
namespace {

constexpr bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

}  // namespace

void Encoder::skip(std::span<const char> in) {
  if (rules_->utf8) {
    skip_by_encoding(in);
    return;
  }
  const HeldEnd end = held_end(in);
  move_on(end.forms, end.blank, end.crs,
          [&](int column) { return walk(column, in.data(), end.held); });
}

SkipPlan Encoder::plan_skip(std::span<const char> in) const {
  SkipPlan plan;
  const HeldEnd end = held_end(in);
  plan.has_forms_ = end.forms;
  plan.held_blank_ = end.blank;
  plan.held_crs_ = end.crs;
  if (end.forms) walk_every(in.data(), end.held, plan.columns_.data());
  return plan;
}

void Encoder::skip(const SkipPlan& plan) {
  move_on(plan.has_forms_, plan.held_blank_, plan.held_crs_,
          [&](int column) { return plan.columns_[static_cast<std::size_t>(column)]; });
}

Encoder::HeldEnd Encoder::held_end(std::span<const char> in) const {
  const Rules& rules = *rules_;
  const char* const end = in.data() + in.size();
  // CRs at the end may yet end the line, and stay held.
  const char* const crs = rules.binary ? end : words::run_start(in.data(), end, '\r');
  const auto held_crs = static_cast<std::uint64_t>(end - crs);
  if (crs == in.data()) return {crs, false, 0, held_crs};
  // A blank before them, or last, is held too.
  const auto last = static_cast<unsigned char>(crs[-1]);
  const bool blank_held = rules.hold_blanks && is_blank(last) && rules.forms[last].size == 1;
  return blank_held ? HeldEnd{crs - 1, true, static_cast<char>(last), held_crs}
                    : HeldEnd{crs, true, 0, held_crs};
}

template <class ColumnAfter>
void Encoder::move_on(bool forms, char blank, std::uint64_t crs, ColumnAfter column_after) {
  State s = state;
  if (forms) {
    // A byte other than CR follows what the state holds, which it makes forms (an LF after them
    // ends the line all the same).
    if (s.held_blank != 0) s.column = walk(s.column, &s.held_blank, &s.held_blank + 1);
    s.column = column_after(after_forms(s.column, s.held_crs, 3, rules_->break_at));
    s.held_blank = blank;
    s.held_crs = 0;
  }
  s.held_crs += crs;
  s.break_due = s.column >= rules_->break_at;
  state = s;
}

void Encoder::walk_every(const char* from, const char* to, unsigned char* columns) const {
  if (from == to) {
    for (int column = 0; column < max_width; ++column) {
      columns[column] = static_cast<unsigned char>(column);
    }
    return;
  }
  // Every column's walk up to the last byte, which walk() takes alone: unit by unit, then byte by
  // byte.
  const char* const last = to - 1;
  ColumnWalks walks(rules_->break_at);
  const std::size_t unit = ColumnWalks::unit_bytes(rules_->break_at);
  unsigned char marks[stretch / 8];
  while (unit != 0 && walks.many() && static_cast<std::size_t>(last - from) >= unit) {
    const std::size_t size =
        std::min<std::size_t>(stretch, static_cast<std::size_t>(last - from) / unit * unit);
    if (const std::size_t line_start = mark(from, size, marks); line_start > 0) {
      walks.start_line();
      from += line_start;
      break;
    }
    // Of a run of escapes (NUL bytes, 8-bit text), only as many as a line holds, unit by unit.
    const bool escapes = uniform_size(marks, size) == 3;
    const std::size_t units = escapes ? std::min<std::size_t>(size, 64) : size;
    std::size_t at = 0;
    while (at < units && !walks.over(marks + at / 8, unit)) at += unit;
    if (at < units) {
      from += at + unit;
      break;
    }
    walks.aligned_escapes(size - units);
    from += size;
  }
  for (; walks.many() && from != last; ++from) {
    const auto c = static_cast<unsigned char>(*from);
    if (c == '\n' && !rules_->binary) {
      walks.start_line();
    } else {
      walks.form(rules_->forms[c].size);
    }
  }
  if (!walks.many()) {
    std::fill_n(columns, max_width, static_cast<unsigned char>(walk(walks.column(), from, to)));
    return;
  }
  walks.each_column([&](int start, int column) {
    columns[start] = static_cast<unsigned char>(walk(column, last, to));
  });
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
    const auto bytes = static_cast<std::size_t>(last - from) / 64 * 64;
    column = row_of(path_)->skip(from, bytes, column, rules_->kernel);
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

std::size_t Encoder::mark(const char* from, std::size_t bytes, unsigned char* marks) const {
  std::size_t chunks = 0, line_start = 0;
#if CODEC_SIMD
  if (path_ != Path::plain) {
    chunks = bytes / 64 * 64;
    if (chunks > 0) line_start = row_of(path_)->mark(from, chunks, marks, rules_->kernel);
  }
#endif
  const std::size_t rest = mark_escapes(from + chunks, bytes - chunks, marks + chunks / 8);
  return rest > 0 ? chunks + rest : line_start;
}

}  // namespace qpconv::detail
