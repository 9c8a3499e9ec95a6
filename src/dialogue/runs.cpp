#include "dialogue/runs.hpp"

#include <unistd.h>

#include <iostream>

#include "dialogue/replies.hpp"
#include "engine/run_frame.hpp"
#include "qpconv/decoder.hpp"
#include "qpconv/encoder.hpp"

namespace console {
namespace {

// The dialogue of a run; the runs differ only in the codec.
template <class Codec>
RunEnd run(Codec codec) {
  const auto in_fname = ask_name("input file : ");
  if (!in_fname) return RunEnd::input_ended;
  const auto out_fname = ask_name("output file : ");
  if (!out_fname) return RunEnd::input_ended;

  // Console output still buffered goes first: the output file may be the console itself.
  std::cout.flush();
  const int progress_fd = at_terminal() ? STDOUT_FILENO : -1;
  switch (convert(codec, in_fname, out_fname, progress_fd, RepliesFrom::standard_input).step) {
    case Conversion::Step::done:
      std::cout << "Transfer successfully!\n\n";
      return RunEnd::converted;
    case Conversion::Step::opening_input:
      std::cout << "Can not open " << *in_fname << " for input\n";
      break;
    case Conversion::Step::opening_output:
      std::cout << "Can not open " << *out_fname << " for output\n";
      break;
    case Conversion::Step::reading:
      std::cout << "Can not read " << *in_fname << '\n';
      break;
    case Conversion::Step::writing:
      std::cout << "Can not write " << *out_fname << '\n';
      break;
  }
  return RunEnd::failed;
}

}  // namespace

RunEnd N_to_QP() { return run(qpconv::Encoder{}); }

RunEnd QP_to_N() { return run(qpconv::Decoder{}); }

}  // namespace console
