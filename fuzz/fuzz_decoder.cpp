// Decoder properties: the same output on every path however the input is split, and never more
// bytes written than read (but the LF that ends a last line without one).

#include "codec/decoder.hpp"
#include "codec_run.hpp"
#include "fuzz_input.hpp"

namespace {

std::string decode_counting(codec::Decoder decoder, const FuzzInput& input) {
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
      if (result.size() > read) fail("more bytes written than read");
    }
  }
  result.append(out.data(), decoder.finish(out));
  if (result.size() > read + 1) fail("more bytes written than read, and a line end");
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = read_fuzz_input(data, size, codec::Decoder::min_output);
  const auto expected = convert(codec::Decoder(codec::Path::plain), input.text);
  for (const auto path : simd_paths_here(true)) {
    if (decode_counting(codec::Decoder(path), input) != expected) {
      fail("the output depends on the path or on the split");
    }
  }
  return 0;
}
