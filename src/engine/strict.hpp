#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "qpconv/decoder.hpp"
#include "qpconv/header.hpp"

namespace console {

// The faults a strict decoder finds in a file, each placed by its line and column (1-based, in
// the encoded input): the first `shown` of them, and how many there were. The decoder gives each
// fault's offset; the lines are counted here, in the input it is fed. A file decoded in blocks of
// whole lines has a report for each block, added to the file's in the order of the input. The
// command line tells them (fault_messages.hpp).
class FaultReport final : public qpconv::FaultSink {
 public:
  static constexpr std::size_t shown = 100;

  struct Found {
    std::uint64_t line;
    std::uint64_t column;
    qpconv::Fault kind;
  };

  // The input about to be decoded: it follows the bytes passed so far.
  void see(std::span<const char> block) { block_ = block; }
  // The first `count` bytes of the block seen were decoded.
  void pass(std::size_t count);

  void fault(std::uint64_t offset, qpconv::Fault kind) override;

  // Adds the report of the block of whole lines that follows the input reported so far.
  void add(const FaultReport& block);

  // The first `shown` faults found, in the order of the input.
  std::span<const Found> first() const;
  // How many faults were found in all.
  std::uint64_t count() const { return faults_; }

 private:
  // Where a byte of the input is: its line, and the offset at which the line begins.
  struct Place {
    std::uint64_t line = 1;
    std::uint64_t line_start = 0;
  };
  // The place of the byte after the first `count` bytes of block_.
  Place after(std::size_t count) const;

  std::span<const char> block_;
  // Bytes passed before block_, and the place of the next. A fault is told by the time its
  // line's LF is decoded, so none is found before that place's line.
  std::uint64_t passed_ = 0;
  Place next_;
  std::uint64_t faults_ = 0;
  std::array<Found, shown> found_{};
};

// A decoder whose faults go to a report of its own, added to the file's report once its output is
// written (output_written), so that decoders of blocks of whole lines decoded at the same time
// report in the order of the input. A copy starts afresh, as the decoder of a block does, with
// the same options and the same file. It has no pass (skip): its report places faults by the
// lines of its own block, so a line that goes on past a block is decoded by one worker in turn.
template <class Decoder, class Options>
class Strict {
 public:
  static constexpr std::size_t min_output = Decoder::min_output;

  // Decodes as `options` say, its faults going to `file`.
  Strict(const Options& options, FaultReport& file)
      : options_(options), file_(&file), decoder_(reporting(options, own_)) {}
  Strict(const Strict& other) : Strict(other.options_, *other.file_) {}
  Strict& operator=(const Strict&) = delete;

  qpconv::Advance feed(std::span<const char> in, std::span<char> out) {
    own_.see(in);
    const auto step = decoder_.feed(in, out);
    own_.pass(step.read);
    return step;
  }
  std::size_t finish(std::span<char> out) { return decoder_.finish(out); }
  bool converts_lines_apart() const { return decoder_.converts_lines_apart(); }
  const Options& options() const { return options_; }
  // Starts afresh, as a copy does.
  void reset() {
    decoder_.reset();
    own_ = FaultReport();
  }

  // Adds the faults found to the file's report: called once, when all the output is written, and
  // so, where blocks are decoded apart, in the order of the input.
  void output_written() { file_->add(own_); }

 private:
  static Options reporting(Options options, FaultReport& report) {
    options.faults = &report;
    return options;
  }

  Options options_;
  FaultReport* file_;
  FaultReport own_;
  Decoder decoder_;
};

using StrictDecoder = Strict<qpconv::Decoder, qpconv::DecodeOptions>;
using StrictHeaderDecoder = Strict<qpconv::HeaderDecoder, qpconv::HeaderDecodeOptions>;

}  // namespace console
