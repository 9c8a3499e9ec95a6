#pragma once

#include <optional>
#include <string>

namespace console {

// How a conversion went. On a failure errno says why; 0 for an output refused as the input.
enum class Conversion { done, input_refused, output_refused, read_failed, write_failed };

// A file a conversion reads or writes: by name, or, with no name, the program's standard input
// or output.
using FileName = std::optional<std::string>;

// The frame of every conversion, from the menu or from the command line: opens the input, then
// the output, and passes the one through `codec` into the other, on `workers` threads (by default
// as many as the input's size gains from). Progress is shown on the terminal `progress_fd` (-1:
// none), unless the output goes to a terminal too.
template <class Codec>
Conversion convert(Codec& codec, const FileName& input, const FileName& output, int progress_fd,
                   std::optional<unsigned> workers = std::nullopt);

}  // namespace console
