// Encoder properties, in the options the input chooses: the layout of every encoded line,
// decoding back to the text (every byte of it in binary mode) with no fault found, and the same
// output on every path however the input is split, and when its blocks are encoded apart from
// where a skip over the blocks before left an encoder, or the plans of those skips.

#include "codec_run.hpp"
#include "fuzz_input.hpp"
#include "qp_layout.hpp"
#include "qpconv/decoder.hpp"
#include "qpconv/encoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = read_fuzz_input(data, size, qpconv::Encoder::min_output);
  const auto options = encoder_options(input);
  const auto expected = convert(qpconv::Encoder(options, qpconv::Path::plain), input.text);
  const auto fault = layout_fault(expected, layout_of(options));
  if (!fault.empty()) fail(fault.c_str());
  FaultList faults;
  qpconv::DecodeOptions strict;
  strict.faults = &faults;
  const auto decoded = convert(qpconv::Decoder(strict, qpconv::Path::plain), expected);
  if (decoded != (options.binary ? std::string(input.text) : as_decoded(input.text))) {
    fail("decoding the encoding does not give the text back");
  }
  if (!faults.found.empty()) fail("a strict decoder finds a fault in the encoding");
  // Blocks encoded apart, each from where an encoder that skipped the blocks before it had got to.
  const auto cuts = block_cuts(input);
  for (const auto path : simd_paths_here(true)) {
    if (convert(qpconv::Encoder(options, path), input.text, input.block, input.room) != expected) {
      fail("the output depends on the path or on the split");
    }
    if (converted_in_parts(qpconv::Encoder(options, path), input.text, cuts) != expected) {
      fail("blocks encoded from where a skip left the encoder differ from the whole encoding");
    }
    if (!options.utf8 && converted_in_parts(qpconv::Encoder(options, path), input.text, cuts,
                                            PlannedSkip{}) != expected) {
      fail("blocks encoded from where planned skips left the encoder differ from the whole");
    }
  }
  return 0;
}
