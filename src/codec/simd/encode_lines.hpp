#pragma once

// The encoder's method for short lines, chunk by chunk (encode_chunks.hpp): a line that reaches
// its soft line break in a chunk is built up to the form that brings it there, found by halving,
// and the next chunk starts after the break.

#include <cstdint>

#include "codec/simd/encode_chunks.hpp"

namespace qpconv::detail::simd {
namespace {

struct Lines {
  // What its chunks held chooses the method of the next block.
  static constexpr bool counts = true;

  explicit Lines(const EncodeRules& rules) : marks(rules), break_at(rules.break_at) {}

  // A line left at its soft line break's column, `column` characters, breaks before more is added.
  char* put_due_break(char* out, int& column) const {
    if (column < break_at) return out;
    column = 0;
    return marks.put_soft_break(out);
  }

  // The forms of the first `end` bytes of `groups`, whose escapes are `escapes`, on a line of
  // `column` characters: up to a soft line break if one comes before the last of them (told if
  // `tell_breaks`).
  template <bool crlf, bool tell_breaks>
  [[gnu::always_inline]] LinePiece put(const Groups& groups, char* out, std::uint64_t escapes,
                                       int column, unsigned end) const {
    const int size = column + forms_size(escapes, end);
    if (size >= break_at) {
      const unsigned reaching = first_reaching(escapes, column, break_at);
      if (reaching + 1 < end) {
        out = groups.put<crlf>(out, escapes, 0, reaching + 1);
        return {marks.put_soft_break(out), 0, reaching + 1,
                tell_breaks ? 1ull << (reaching + 1) : 0};
      }
    }
    out = end == Vector::lanes ? groups.put<crlf, true>(out, escapes, 0)
                               : groups.put<crlf>(out, escapes, 0, end);
    return {out, size, end, 0};
  }

  LineMarks marks;
  int break_at;
};

void encode_lines(Stream& at, int& column, bool& break_due, const EncodeRules& rules, Tally& held) {
  encode_chunks(at, column, break_due, rules, Lines(rules), held);
}

}  // namespace
}  // namespace qpconv::detail::simd
