/*
 * Runs one conversion from opening the files to reporting how it ended, for whichever codec it is
 * given. The outcome names the step that failed, together with the failure reported by the file
 * concerned. Codecs that can convert lines apart may be spread over several threads; the others go
 * through the serial transfer.
 */
#include "console/run_frame.hpp"

#include "codec/decoder.hpp"
#include "codec/encoder.hpp"
#include "codec/header.hpp"
#include "console/parallel_transfer.hpp"
#include "console/progress.hpp"
#include "console/strict.hpp"
#include "console/transfer.hpp"

namespace console {
namespace {

// How many times its input a codec's output of text may grow to: twice for the escapes of prose
// and room to spare, more where soft line breaks come every few characters.
unsigned output_growth(const codec::Encoder& encoder) {
  // Whole-number division, so only columns up to 6 add anything: 76 gives 2, 3 gives 4, 1 gives 8.
  // The column must not be 0.
  return 2 + 6 / static_cast<unsigned>(encoder.soft_break_column());
}
template <class Codec>
unsigned output_growth(const Codec&) {
  return 2;
}

}  // namespace

template <class Codec>
Conversion convert(Codec& codec, const FileName& input, const FileName& output, int progress_fd,
                   Replies replies, std::optional<unsigned> workers) {
  using Step = Conversion::Step;
  // The input is opened first because opening the output checks against it.
  auto inf = input ? InputFile::open(*input) : InputFile::standard_input();
  if (!inf) return {Step::opening_input, inf.failure()};
  auto outf = output ? OutputFile::open(*output, *inf, replies)
                     : OutputFile::standard_output(*inf, replies);
  if (!outf) return {Step::opening_output, outf.failure()};
  // With the converted text itself going to a terminal, -1 stands in for the descriptor to keep
  // progress out of that text.
  ProgressLine progress(outf->is_terminal() ? -1 : progress_fd, inf->size());
  const unsigned threads =
      codec.converts_lines_apart() ? workers.value_or(default_workers(inf->size())) : 1;
  const auto transferred =
      threads > 1 ? parallel_transfer(codec, *inf, *outf, threads,
                                      block_sizes(threads, output_growth(codec)), progress)
                  : transfer(codec, *inf, *outf, progress);
  switch (transferred) {
    case Transfer::done:
      return {};
    case Transfer::read_failed:
      return {Step::reading, inf->failure()};
    case Transfer::write_failed:
      break;
  }
  return {Step::writing, outf->failure()};
}

// The template's body is visible only here, so a codec type used from another source file needs
// its own instantiation below, or linking fails.
template Conversion convert(codec::Encoder&, const FileName&, const FileName&, int, Replies,
                            std::optional<unsigned>);
template Conversion convert(codec::Decoder&, const FileName&, const FileName&, int, Replies,
                            std::optional<unsigned>);
template Conversion convert(StrictDecoder&, const FileName&, const FileName&, int, Replies,
                            std::optional<unsigned>);
template Conversion convert(codec::HeaderEncoder&, const FileName&, const FileName&, int, Replies,
                            std::optional<unsigned>);
template Conversion convert(codec::HeaderDecoder&, const FileName&, const FileName&, int, Replies,
                            std::optional<unsigned>);
template Conversion convert(StrictHeaderDecoder&, const FileName&, const FileName&, int, Replies,
                            std::optional<unsigned>);

}  // namespace console
