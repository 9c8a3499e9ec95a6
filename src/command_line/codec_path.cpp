/*
 * Turns the library's ignored path setting into a one-line message listing the paths that pass the
 * processor check.
 */
#include "command_line/codec_path.hpp"

#include "qpconv/path.hpp"

namespace console {

std::optional<std::string> ignored_codec_path() {
  const char* ignored = qpconv::ignored_path_setting();
  if (ignored == nullptr) return std::nullopt;
  std::string line =
      "qpconv: QPCONV_PATH=" + std::string(ignored) + " names no path this processor runs:";
  const char* separator = " ";
  for (const auto path : qpconv::every_path) {
    if (!qpconv::runs_here(path)) continue;
    line.append(separator).append(qpconv::key(path));
    // Set only once a path is appended, so skipped ones leave no stray comma.
    separator = ", ";
  }
  return line;
}

}  // namespace console
