#include "engine/strict.hpp"

#include <algorithm>

namespace console {
namespace {

std::string_view what(qpconv::Fault kind) {
  switch (kind) {
    case qpconv::Fault::bad_escape:
      return "'=' followed neither by two hexadecimal digits nor by the line end";
    case qpconv::Fault::lowercase_hex:
      return "lowercase hexadecimal digit in an escape";
    case qpconv::Fault::bad_byte:
      return "byte other than printable ASCII, space and tab";
    case qpconv::Fault::trailing_blank:
      return "white space at the end of the line";
    case qpconv::Fault::long_line:
      return "line longer than 76 characters";
    case qpconv::Fault::unknown_encoding:
      return "encoded-word of an encoding other than Q and B";
    case qpconv::Fault::bad_base64:
      return "encoded-word whose text is not base64";
    case qpconv::Fault::bad_word_escape:
      return "'=' in an encoded-word followed by no two hexadecimal digits";
    case qpconv::Fault::unclosed_word:
      return "encoded-word without its closing '?='";
    case qpconv::Fault::long_word:
      return "encoded-word longer than 75 characters";
  }
  return "fault";
}

// The LFs in `bytes`. Every byte of a strict decoding's input is counted, so most are counted in
// runs of a fixed length, each into a byte, which the compiler turns into vector instructions.
std::uint64_t lfs_in(std::span<const char> bytes) {
  constexpr std::size_t run = 128;
  std::uint64_t lfs = 0;
  for (; bytes.size() >= run; bytes = bytes.subspan(run)) {
    unsigned char in_run = 0;
    for (std::size_t k = 0; k < run; ++k) {
      in_run = static_cast<unsigned char>(in_run + (bytes[k] == '\n'));
    }
    lfs += in_run;
  }
  return lfs + static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

}  // namespace

FaultReport::Place FaultReport::after(std::size_t count) const {
  const auto bytes = block_.first(count);
  const auto last_lf = std::find(bytes.rbegin(), bytes.rend(), '\n');
  if (last_lf == bytes.rend()) return next_;
  return {next_.line + lfs_in(bytes), passed_ + static_cast<std::uint64_t>(bytes.rend() - last_lf)};
}

void FaultReport::pass(std::size_t count) {
  next_ = after(count);
  passed_ += count;
  block_ = block_.subspan(count);
}

void FaultReport::fault(std::uint64_t offset, qpconv::Fault kind) {
  if (faults_++ >= shown) return;
  const auto place = offset > passed_ ? after(static_cast<std::size_t>(offset - passed_)) : next_;
  found_[faults_ - 1] = {place.line, offset - place.line_start + 1, kind};
}

void FaultReport::add(const FaultReport& block) {
  const std::uint64_t lines_before = next_.line - 1;
  for (const auto& found :
       std::span(block.found_).first(std::min<std::uint64_t>(block.faults_, shown))) {
    if (faults_ < shown) found_[faults_] = {lines_before + found.line, found.column, found.kind};
    ++faults_;
  }
  faults_ += block.faults_ - std::min<std::uint64_t>(block.faults_, shown);
  next_.line += block.next_.line - 1;
  passed_ += block.passed_;
}

bool FaultReport::tell(std::ostream& out) const {
  for (const auto& found : std::span(found_).first(std::min<std::uint64_t>(faults_, shown))) {
    out << "qpconv: " << name_ << ':' << found.line << ':' << found.column << ": "
        << what(found.kind) << '\n';
  }
  if (faults_ > shown) out << "qpconv: " << name_ << ": " << faults_ - shown << " more faults\n";
  return faults_ > 0;
}

}  // namespace console
