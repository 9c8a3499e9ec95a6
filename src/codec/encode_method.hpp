#pragma once

// Inside the encoder: which of its methods encodes a block of text, the one place that chooses,
// for the plain path and the SIMD kernels alike.
//
// Lines of a narrow width go by steps of eight bytes, whose soft line breaks a table gives
// (BreakStep), whatever the text. Wider lines go in blocks of method_block bytes, each by the
// method that suits how many of its bytes need escaping: where few do, the literal runs between
// escapes are copied in fixed-size pieces and each escape written after its run ("copies"), which
// costs a little per escape; where many do, every byte's form is built, several bytes at a time,
// which costs the same whatever the bytes ("forms"); and where lines are short, a SIMD kernel
// builds the forms chunk by chunk, line ends and all ("lines").

namespace qpconv::detail {
namespace {

// The widest lines that go by steps of eight bytes: their soft line breaks come every few bytes,
// where placing them a piece of a line at a time costs more than a look-up a step.
constexpr int widest_stepped = 22;

constexpr bool by_steps(int width) { return width <= widest_stepped; }

// The bytes whose method is chosen together: the first block's from what its first
// method_sample bytes hold, each next one's from what the block before it held, which its
// method counts as it goes (text keeps its kind for longer than a block). Counting a block
// before encoding it would cost more than a method saves.
constexpr unsigned method_block = 2048;
constexpr unsigned method_sample = 256;

enum class Method { copies, forms, lines };

// What bytes hold, as the choice needs it.
struct Tally {
  unsigned bytes;
  // Bytes that need escaping, LFs and CRs among them.
  unsigned escapes;
  unsigned lfs;
};

// Lines cost less than the other methods past one LF in `bytes_per_lf` bytes. Copies cost more
// than forms past one escape in `bytes_per_escape` bytes (each costs a branch that no processor
// can guess); an LF costs them an eighth of that (a line's end, found a chunk at a time).
constexpr unsigned bytes_per_lf = 16;
constexpr unsigned bytes_per_escape = 64;
constexpr unsigned escapes_per_lf = 8;

constexpr Method method_for(const Tally& tally) {
  if (tally.lfs * bytes_per_lf > tally.bytes) return Method::lines;
  const unsigned others = tally.escapes - tally.lfs;
  if ((others * escapes_per_lf + tally.lfs) * bytes_per_escape <= tally.bytes * escapes_per_lf) {
    return Method::copies;
  }
  return Method::forms;
}

}  // namespace
}  // namespace qpconv::detail
