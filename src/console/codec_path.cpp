/*
 * Matches a key against the known codec paths and forces the one it names, or lists on standard
 * error those this processor runs.
 */
#include "console/codec_path.hpp"

#include <iostream>
#include <string_view>

#include "codec/path.hpp"

namespace console {

bool force_codec_path(const char* key) {
  if (key == nullptr || *key == '\0') return true;
  for (const auto path : codec::every_path) {
    if (std::string_view(key) == codec::key(path)) {
      if (codec::force_path(path)) return true;
      // A known path that cannot be forced gets the same message as an unknown key.
      break;
    }
  }
  std::cerr << "qpconv: QPCONV_PATH=" << key << " names no path this processor runs:";
  const char* separator = " ";
  for (const auto path : codec::every_path) {
    if (!codec::runs_here(path)) continue;
    std::cerr << separator << codec::key(path);
    separator = ", ";
  }
  std::cerr << '\n';
  return false;
}

}  // namespace console
