#include "console/runs.hpp"

#include <iostream>

#include "codec/decoder.hpp"
#include "codec/encoder.hpp"
#include "console/console.hpp"
#include "console/files.hpp"
#include "console/transfer.hpp"

namespace console {
namespace {

// The frame both runs share; they differ only in the codec.
template <class Codec>
RunEnd run(Codec codec) {
  const auto in_fname = ask_name("input file : ");
  if (!in_fname) return RunEnd::input_ended;
  const auto out_fname = ask_name("output file : ");
  if (!out_fname) return RunEnd::input_ended;

  auto inf = InputFile::open(*in_fname);
  if (!inf) {
    std::cout << "Can not open " << *in_fname << " for input\n";
    return RunEnd::failed;
  }
  auto outf = OutputFile::open(*out_fname, *inf);
  if (!outf) {
    inf.reset();
    std::cout << "Can not open " << *out_fname << " for output\n";
    return RunEnd::failed;
  }

  // Console output still buffered goes first: the output file may be the console itself.
  std::cout.flush();
  switch (transfer(codec, *inf, *outf)) {
    case Transfer::done:
      std::cout << "Transfer successfully!\n\n";
      return RunEnd::converted;
    case Transfer::read_failed:
      std::cout << "Can not read " << *in_fname << '\n';
      break;
    case Transfer::write_failed:
      std::cout << "Can not write " << *out_fname << '\n';
      break;
  }
  return RunEnd::failed;
}

}  // namespace

RunEnd N_to_QP() { return run(codec::Encoder{}); }

RunEnd QP_to_N() { return run(codec::Decoder{}); }

}  // namespace console
