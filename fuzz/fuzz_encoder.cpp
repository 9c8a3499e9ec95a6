// Encoder properties: the layout of every encoded line, decoding back to the text, and the same
// output on every path however the input is split.

#include "codec/decoder.hpp"
#include "codec/encoder.hpp"
#include "codec_run.hpp"
#include "fuzz_input.hpp"
#include "qp_layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = read_fuzz_input(data, size, codec::Encoder::min_output);
  const auto expected = convert(codec::Encoder(codec::Path::plain), input.text);
  if (!layout_fault(expected).empty()) fail(layout_fault(expected).c_str());
  if (convert(codec::Decoder(codec::Path::plain), expected) != as_decoded(input.text)) {
    fail("decoding the encoding does not give the text back");
  }
  for (const auto path : simd_paths_here(true)) {
    if (convert(codec::Encoder(path), input.text, input.block, input.room) != expected) {
      fail("the output depends on the path or on the split");
    }
  }
  return 0;
}
