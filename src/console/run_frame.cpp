#include "console/run_frame.hpp"

#include "codec/decoder.hpp"
#include "codec/encoder.hpp"
#include "console/files.hpp"
#include "console/parallel_transfer.hpp"
#include "console/progress.hpp"
#include "console/strict.hpp"
#include "console/transfer.hpp"

namespace console {

template <class Codec>
Conversion convert(Codec& codec, const FileName& input, const FileName& output, int progress_fd,
                   std::optional<unsigned> workers) {
  auto inf = input ? InputFile::open(*input) : InputFile::standard_input();
  if (!inf) return Conversion::input_refused;
  auto outf = output ? OutputFile::open(*output, *inf) : OutputFile::standard_output(*inf);
  if (!outf) return Conversion::output_refused;
  ProgressLine progress(outf->is_terminal() ? -1 : progress_fd, inf->size());
  const unsigned threads =
      codec.converts_lines_apart() ? workers.value_or(default_workers(inf->size())) : 1;
  const auto transferred =
      threads > 1 ? parallel_transfer(codec, *inf, *outf, threads, block_sizes(threads), progress)
                  : transfer(codec, *inf, *outf, progress);
  switch (transferred) {
    case Transfer::done:
      return Conversion::done;
    case Transfer::read_failed:
      return Conversion::read_failed;
    case Transfer::write_failed:
      return Conversion::write_failed;
  }
  return Conversion::write_failed;
}

template Conversion convert(codec::Encoder&, const FileName&, const FileName&, int,
                            std::optional<unsigned>);
template Conversion convert(codec::Decoder&, const FileName&, const FileName&, int,
                            std::optional<unsigned>);
template Conversion convert(StrictDecoder&, const FileName&, const FileName&, int,
                            std::optional<unsigned>);

}  // namespace console
