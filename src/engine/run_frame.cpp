#include "engine/run_frame.hpp"

#include "engine/parallel_transfer.hpp"
#include "engine/progress.hpp"
#include "engine/strict.hpp"
#include "engine/transfer.hpp"
#include "qpconv/decoder.hpp"
#include "qpconv/encoder.hpp"
#include "qpconv/header.hpp"

namespace console {
namespace {

// The most a codec of `options` writes for `size` bytes of input, encoding or decoding.
template <class Options>
std::size_t largest_output(std::size_t size, const Options& options) {
  if constexpr (requires { qpconv::encoded_max_length(size, options); }) {
    return qpconv::encoded_max_length(size, options);
  } else {
    return qpconv::decoded_max_length(size, options);
  }
}

// How many times its input a codec's output may grow to, as the library bounds it: a worker's
// output buffer then holds the conversion of its block whole.
template <class Codec>
unsigned output_growth(const Codec& codec) {
  return static_cast<unsigned>((largest_output(in_block, codec.options()) + in_block - 1) /
                               in_block);
}

}  // namespace

template <class Codec>
Conversion convert(Codec& codec, const FileName& input, const FileName& output, int progress_fd,
                   RepliesFrom replies, std::optional<unsigned> workers) {
  auto inf = InputFile::open(input);
  if (!inf) return inf.failure();
  auto outf = OutputFile::open(output, *inf, replies);
  if (!outf) return outf.failure();
  ProgressLine progress(outf->is_terminal() ? -1 : progress_fd, inf->size());
  const unsigned threads =
      converts_blocks_apart(codec) ? workers.value_or(default_workers(inf->size())) : 1;
  const auto transferred =
      threads > 1 ? parallel_transfer(codec, *inf, *outf, threads,
                                      block_sizes(threads, output_growth(codec)), progress)
                  : transfer(codec, *inf, *outf, progress);
  if (transferred) return transferred;
  // Committed here, every worker stopped: the output is put in its place whole or not at all.
  return outf->close();
}

template Conversion convert(qpconv::Encoder&, const FileName&, const FileName&, int, RepliesFrom,
                            std::optional<unsigned>);
template Conversion convert(qpconv::Decoder&, const FileName&, const FileName&, int, RepliesFrom,
                            std::optional<unsigned>);
template Conversion convert(StrictDecoder&, const FileName&, const FileName&, int, RepliesFrom,
                            std::optional<unsigned>);
template Conversion convert(qpconv::HeaderEncoder&, const FileName&, const FileName&, int,
                            RepliesFrom, std::optional<unsigned>);
template Conversion convert(qpconv::HeaderDecoder&, const FileName&, const FileName&, int,
                            RepliesFrom, std::optional<unsigned>);
template Conversion convert(StrictHeaderDecoder&, const FileName&, const FileName&, int,
                            RepliesFrom, std::optional<unsigned>);

}  // namespace console
