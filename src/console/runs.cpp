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
bool run(Codec codec) {
  const auto in_fname = ask_word("input file : ");
  if (!in_fname) return false;
  const auto out_fname = ask_word("output file : ");
  if (!out_fname) return false;

  auto inf = InputFile::open(*in_fname);
  if (!inf) {
    std::cout << "Can not open " << *in_fname << " for input\n";
    return true;
  }
  auto outf = OutputFile::open(*out_fname, *inf);
  if (!outf) {
    inf.reset();
    std::cout << "Can not open " << *out_fname << " for output\n";
    return true;
  }

  // Console output still buffered goes first: the output file may be the console itself.
  std::cout.flush();
  auto result = transfer(codec, *inf, *outf);
  if (!outf->close() && result == Transfer::done) result = Transfer::write_failed;
  switch (result) {
    case Transfer::done:
      std::cout << "Transfer successfully!\n\n";
      break;
    case Transfer::read_failed:
      std::cout << "Can not read " << *in_fname << '\n';
      break;
    case Transfer::write_failed:
      std::cout << "Can not write " << *out_fname << '\n';
      break;
  }
  return true;
}

}  // namespace

bool N_to_QP() { return run(codec::Encoder{}); }

bool QP_to_N() { return run(codec::Decoder{}); }

}  // namespace console
