#pragma once

#include <optional>
#include <string>

namespace console {

// Where QPCONV_PATH, which forces the library's codec path for both directions in the menu and
// the command alike (for benchmarks and bug reports), names no path this processor runs: the
// line that says so, naming those it does run, without its line end. Nothing where it is unset,
// empty or taken.
std::optional<std::string> ignored_codec_path();

}  // namespace console
