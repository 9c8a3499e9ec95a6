#pragma once

#include <optional>

#include "files/files.hpp"

namespace console {

// How a conversion ended: nothing once the output holds it whole, else what failed.
using Conversion = std::optional<Failure>;

// The frame of every conversion, from the menu or from the command line: opens the input, then
// the output, and passes the one through `codec` into the other, on `workers` threads (by default
// as many as the input's size gains from). Progress is shown on the terminal `progress_fd` (-1:
// none), unless the output goes to a terminal too. `replies` says whether standard input holds
// the dialogue's replies, which the output may then not be.
template <class Codec>
Conversion convert(Codec& codec, const FileName& input, const FileName& output, int progress_fd,
                   RepliesFrom replies, std::optional<unsigned> workers = std::nullopt);

}  // namespace console
