#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_run.hpp"

// One row of a codec's table: what the row shows, the input, and the output it must give.
struct Conversion {
  const char* what;
  std::string input;
  std::string output;
};

// Each row on the plain path, which defines the output, and on the fastest path, with `options`.
template <class Codec, class Options>
void expect_conversions(const std::vector<Conversion>& table, const Options& options) {
  for (const auto& row : table) {
    EXPECT_EQ(convert(Codec(options, qpconv::Path::plain), row.input), row.output)
        << row.what << ", plain";
    EXPECT_EQ(convert(Codec(options), row.input), row.output) << row.what;
  }
}
