// Header codec properties, in the options the input chooses: encoding keeps every line within 76
// characters, and a strict decoder finds no fault in it (every word well-formed and at most 75
// characters) and decodes it back to the text; both directions give the same output, and the
// same faults, however the input is split; and decoding never writes more than it reads.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "codec_run.hpp"
#include "fuzz_input.hpp"
#include "qpconv/header.hpp"

namespace {

// The flags' bits: the text in Latin-1, and LF line ends; the width byte is the field's name's
// columns.
qpconv::HeaderEncodeOptions header_options(const FuzzInput& input) {
  return {.charset = (input.flags & 1) != 0 ? "ISO-8859-1" : "UTF-8",
          .start = input.width - 4,
          .line_end = (input.flags & 2) != 0 ? qpconv::LineEnd::lf : qpconv::LineEnd::crlf};
}

// What decoding the encoding of `text` must give: each line without the CRs that end it, ended
// by `line_end`. Nothing where a line begins with a blank, which would read as a fold.
std::optional<std::string> fields_back(std::string_view text, std::string_view line_end) {
  std::string fields;
  while (!text.empty()) {
    if (text.front() == ' ' || text.front() == '\t') return std::nullopt;
    const auto end = std::min(text.find('\n'), text.size());
    auto line = text.substr(0, end);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fields.append(line).append(line_end);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return fields;
}

void check_encoding(const FuzzInput& input) {
  const auto options = header_options(input);
  const auto encoded = convert(qpconv::HeaderEncoder(options), input.text);
  if (convert(qpconv::HeaderEncoder(options), input.text, input.block, input.room) != encoded) {
    fail("the encoding depends on the split");
  }
  const std::string_view line_end = options.line_end == qpconv::LineEnd::lf ? "\n" : "\r\n";
  for (std::size_t at = 0, end; at < encoded.size(); at = end + line_end.size()) {
    end = encoded.find(line_end, at);
    if (end == std::string::npos) fail("an encoded line without its line end");
    if (end - at > 76) fail("an encoded line longer than 76 characters");
  }
  FaultList faults;
  const auto decoded = convert(qpconv::HeaderDecoder({.faults = &faults}), encoded);
  if (!faults.found.empty()) fail("a strict decoder finds a fault in the encoding");
  // Where the field's name leaves no room for a word, the words begin after a fold, which reads
  // as a space before the text.
  const bool room_for_a_word = options.start + 15 + 12 + 2 <= 76;
  const auto expected = fields_back(input.text, line_end);
  if (room_for_a_word && expected && decoded != *expected) {
    fail("decoding the encoding does not give the text back");
  }
}

void check_decoding(const FuzzInput& input) {
  FaultList faults;
  const auto decoded = convert(qpconv::HeaderDecoder({.faults = &faults}), input.text);
  if (decoded.size() > input.text.size()) fail("decoding writes more than it reads");
  if (convert(qpconv::HeaderDecoder(), input.text) != decoded) fail("strict decoding changes it");
  FaultList split_faults;
  const auto room =
      input.room - qpconv::HeaderEncoder::min_output + qpconv::HeaderDecoder::min_output;
  if (convert(qpconv::HeaderDecoder({.faults = &split_faults}), input.text, input.block, room) !=
      decoded) {
    fail("the decoding depends on the split");
  }
  if (split_faults.found != faults.found) fail("the faults depend on the split");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = read_fuzz_input(data, size, qpconv::HeaderEncoder::min_output);
  check_encoding(input);
  check_decoding(input);
  return 0;
}
