#include "engine/strict.hpp"

#include <algorithm>

namespace console {
namespace {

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
  for (const auto& found : block.first()) {
    if (faults_ < shown) found_[faults_] = {lines_before + found.line, found.column, found.kind};
    ++faults_;
  }
  faults_ += block.faults_ - block.first().size();
  next_.line += block.next_.line - 1;
  passed_ += block.passed_;
}

std::span<const FaultReport::Found> FaultReport::first() const {
  return std::span(found_).first(std::min<std::uint64_t>(faults_, shown));
}

}  // namespace console
