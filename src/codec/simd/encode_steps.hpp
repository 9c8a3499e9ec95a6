#pragma once

// The encoder's method for narrow lines, chunk by chunk (encode_chunks.hpp): where soft line
// breaks fall among the bytes of a line, a table the encoder builds (BreakStep) gives them eight
// bytes at a time, from the line's characters before the eight and which of them are escaped:
// one look-up a step, whatever the width, and a shuffle that builds four bytes' forms with the
// soft line breaks among them.

#include <cstdint>

#include "codec/simd/encode_chunks.hpp"

namespace qpconv::detail::simd {
namespace {

struct Steps {
  // Narrow lines go by steps whatever the text: what it held chooses nothing.
  static constexpr bool counts = false;

  explicit Steps(const EncodeRules& rules)
      : steps(rules.break_steps), width(static_cast<unsigned>(rules.break_at + 3)) {}

  // The steps put a line's pending soft line break themselves.
  char* put_due_break(char* out, int&) const { return out; }

  // The forms of the first `end` bytes of `groups`, whose escapes are `escapes`, on a line of
  // `column` characters, with every soft line break that falls among them (told if `tell_breaks`,
  // which a chunk built whole does not work out).
  template <bool crlf, bool tell_breaks>
  [[gnu::always_inline]] LinePiece put(const Groups& groups, char* out, std::uint64_t escapes,
                                       int column, unsigned end) const {
    const BrokenLine line = end == Vector::lanes && !tell_breaks
                                ? groups.put_broken<crlf, true>(out, escapes, column, steps, width)
                                : groups.put_broken<crlf>(out, escapes, column, steps, width, end);
    return {line.out, line.column, end, line.breaks};
  }

  const BreakStep* steps;
  unsigned width;
};

void encode_steps(Stream& at, int& column, bool& break_due, const EncodeRules& rules) {
  Tally held{};
  encode_chunks(at, column, break_due, rules, Steps(rules), held);
}

}  // namespace
}  // namespace qpconv::detail::simd
