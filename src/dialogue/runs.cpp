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
  const auto failure =
      convert(codec, in_fname, out_fname, progress_fd, RepliesFrom::standard_input);
  if (!failure) {
    std::cout << "Transfer successfully!\n\n";
    return RunEnd::converted;
  }
  const std::string& name = *failure->file;  // the dialogue names both files
  switch (failure->step) {
    case Failure::Step::opening_input:
      std::cout << "Can not open " << name << " for input\n";
      break;
    case Failure::Step::opening_output:
      std::cout << "Can not open " << name << " for output\n";
      break;
    case Failure::Step::reading:
      std::cout << "Can not read " << name << '\n';
      break;
    case Failure::Step::writing:
      std::cout << "Can not write " << name << '\n';
      break;
  }
  return RunEnd::failed;
}

}  // namespace

RunEnd N_to_QP() { return run(qpconv::Encoder{}); }

RunEnd QP_to_N() { return run(qpconv::Decoder{}); }

}  // namespace console
