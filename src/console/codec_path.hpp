#pragma once

namespace console {

// Makes both directions, in the menu and the command alike, run the codec path that `key` names
// (QPCONV_PATH's value: "plain", "ssse3", "avx2", "avx512", "neon"), for benchmarks and bug
// reports; null or empty forces none. Where it names no path this processor runs, says so in one
// line on standard error, naming those it does run, and returns false.
bool force_codec_path(const char* key);

}  // namespace console
