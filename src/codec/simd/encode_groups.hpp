#pragma once

// Forms of a chunk four bytes at a time, each group of four built by one byte shuffle looked up by
// the classes of its bytes: what the chunk methods (encode_lines.hpp, encode_steps.hpp) write.

#include <cstdint>

#include "codec/break_step.hpp"
#include "codec/simd/encode_classes.hpp"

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

// Where a line's forms have got to in the output, its characters, and (but for a chunk built
// whole) the soft line breaks among them (bit k: before byte k).
struct BrokenLine {
  char* out;
  int column;
  std::uint64_t breaks;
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
  // column, the line having `column` characters before them (at most break_at + 2); up to 32 bytes
  // of scratch follow. Eight bytes are a step of `steps` (a row of `width` steps for each set of
  // escapes among eight), read at the line's characters before them: what the next step waits
  // for is only the characters after them.
  template <bool crlf, bool whole = false>
  [[gnu::always_inline]] BrokenLine put_broken(char* out, std::uint64_t escapes, int column,
                                               const BreakStep* steps, unsigned width,
                                               unsigned size = Vector::lanes) const {
    constexpr auto& group_table = broken_group_forms<crlf>;
    char* at = out;
    auto step_column = static_cast<unsigned>(column);
    std::uint64_t breaks = 0;
#pragma GCC unroll 8
    for (unsigned start = 0; start < Vector::lanes; start += 8) {
      if (!whole && start >= size) break;
      const BreakStep step = steps[(escapes >> start & 0xff) * width + step_column];
      step_column = step.column_after;
      if (!whole) breaks |= std::uint64_t{step.breaks} << start;
      const unsigned group = start / 4;
      // Group g is in 128-bit lane g / 4 of groups_[g % 4], as the in-lane unpacks leave it.
      Bytes32::shuffled(groups_[group % 4].lane(group / 4), group_table.shuffle[step.first_four])
          .store(at);
      at += group_table.size[step.first_four];
      Bytes32::shuffled(groups_[(group + 1) % 4].lane(group / 4),
                        group_table.shuffle[step.last_four])
          .store(at);
      at += group_table.size[step.last_four];
    }
    if (whole) return {at, static_cast<int>(step_column), 0};
    // The last eight may have been cut short at `size`, their bytes past it built as scratch.
    breaks &= below(size);
    const int forms = forms_size(escapes, size);
    out += forms + (crlf ? 3 : 2) * popcount(breaks);
    if (breaks == 0) return {out, column + forms, 0};
    const auto last_break = static_cast<unsigned>(63 - countl_zero(breaks));
    return {out, forms_size(escapes >> last_break, size - last_break), breaks};
  }

 private:
  Vector groups_[4];
};

}  // namespace
}  // namespace qpconv::detail::simd
