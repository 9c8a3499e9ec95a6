// Decoder properties, in the options the input chooses: the same output and the same faults on
// every path however the input is split, and when its blocks are decoded apart from where a skip
// over the blocks before left a decoder; the output of a strict decoder that of one that is not,
// and never more bytes written than read (but the line end that ends a last line without one;
// twice as many where a line end is written CR LF).

#include "codec_run.hpp"
#include "fuzz_input.hpp"
#include "qpconv/decoder.hpp"

namespace {

std::string decode_counting(qpconv::Decoder decoder, const FuzzInput& input, std::size_t per_byte) {
  std::vector<char> out(input.room);
  std::string result;
  std::size_t read = 0;
  for (auto rest = input.text; !rest.empty();) {
    auto piece = rest.substr(0, input.block);
    rest.remove_prefix(piece.size());
    while (!piece.empty()) {
      const auto step = decoder.feed(std::span(piece.data(), piece.size()), out);
      read += step.read;
      result.append(out.data(), step.written);
      piece.remove_prefix(step.read);
      if (result.size() > per_byte * read) fail("more bytes written than read");
    }
  }
  result.append(out.data(), decoder.finish(out));
  if (result.size() > per_byte * (read + 1)) fail("more bytes written than read, and a line end");
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = read_fuzz_input(data, size, qpconv::Decoder::min_output);
  FaultList expected_faults;
  const auto options = decoder_options(input, expected_faults);
  const std::size_t per_byte = options.line_end == qpconv::LineEnd::crlf ? 2 : 1;
  const auto expected = convert(qpconv::Decoder(options, qpconv::Path::plain), input.text);
  auto lenient = options;
  lenient.faults = nullptr;
  if (convert(qpconv::Decoder(lenient, qpconv::Path::plain), input.text) != expected) {
    fail("strict decoding changes the output");
  }
  for (const auto path : simd_paths_here(true)) {
    FaultList faults;
    const auto decoder = qpconv::Decoder(decoder_options(input, faults), path);
    if (decode_counting(decoder, input, per_byte) != expected) {
      fail("the output depends on the path or on the split");
    }
    if (faults.found != expected_faults.found)
      fail("the faults depend on the path or on the split");
    FaultList part_faults;
    const auto parts = qpconv::Decoder(decoder_options(input, part_faults), path);
    if (converted_in_parts(parts, input.text, block_cuts(input)) != expected) {
      fail("blocks decoded from where a skip left the decoder differ from the whole decoding");
    }
    if (part_faults.found != expected_faults.found) {
      fail("blocks decoded from where a skip left the decoder find other faults");
    }
  }
  return 0;
}
