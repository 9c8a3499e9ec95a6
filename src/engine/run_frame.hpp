#pragma once

#include <optional>
#include <string>

#include "files/files.hpp"

namespace console {

// How a conversion went: done, or the step that failed and why.
struct Conversion {
  enum class Step { done, opening_input, opening_output, reading, writing };
  Step step = Step::done;
  Failure failure;  // why the step failed
};

// A file a conversion reads or writes: by name, or, with no name, the program's standard input
// or output.
using FileName = std::optional<std::string>;

// The frame of every conversion, from the menu or from the command line: opens the input, then
// the output, and passes the one through `codec` into the other, on `workers` threads (by default
// as many as the input's size gains from). Progress is shown on the terminal `progress_fd` (-1:
// none), unless the output goes to a terminal too. `replies` says whether standard input holds
// the dialogue's replies, which the output may then not be.
template <class Codec>
Conversion convert(Codec& codec, const FileName& input, const FileName& output, int progress_fd,
                   RepliesFrom replies, std::optional<unsigned> workers = std::nullopt);

}  // namespace console
