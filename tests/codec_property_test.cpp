// Properties over random inputs: what holds for every text, not just the chosen cases.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "codec/decoder.hpp"
#include "codec/encoder.hpp"
#include "codec_run.hpp"
#include "qp_layout.hpp"

namespace codec {

// Test names and messages show a path by its name.
void PrintTo(Path path, std::ostream* out) { *out << name(path); }

}  // namespace codec

namespace {

// Random text built from pieces that matter to the codec, with lines of every length.
std::string random_text(std::mt19937& rng, const std::vector<std::string>& pieces) {
  std::uniform_int_distribution<std::size_t> length(0, 400);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string text;
  for (std::size_t n = length(rng); n > 0; --n) text += pieces[pick(rng)];
  return text;
}

const std::vector<std::string> text_pieces = {
    "a",
    "b",
    "Z",
    "~",
    "!",
    "=",
    " ",
    "\t",
    "\r",
    "\n",
    "\r\n",
    std::string(1, '\0'),
    "\xe9",
    "\xff",
    "\x7f",
    "word ",
    std::string(90, 'x'),
    std::string(30, ' '),
    std::string(40, '\r'),
    "\r\r\n",
};

// Prose: words, accented letters, and now and then an equals sign or a line end.
const std::vector<std::string> prose_pieces = {
    "the ", "caf\xe9 ", "na\xefve ",          "= ",       "100% ", "words", ", ", ".\n", "\r\n",
    "\n",   "-",        std::string(12, 'q'), "\xe0 la ", "x=1 ",  "\t",
};

// Lines of a few bytes, with LF and CR LF ends.
const std::vector<std::string> short_line_pieces = {
    "=\n", "a\n", "\n", "\r\n", "ab\r\n", "x", "=", "\xe9", "\r", " ", "\r\r\n", "~",
};

const std::vector<std::string> encoded_pieces = {
    "a",
    "=",
    "=\n",
    "=\r\n",
    "= \n",
    "=4",
    "=41",
    "=e9",
    "=G",
    "F",
    "0",
    " ",
    "\t",
    "\r",
    "\n",
    std::string(1, '\0'),
    "\xe9",
    "==",
    std::string(80, 'q'),
    std::string(1100, ' '),
    " \t \r\n",
    std::string(40, ' '),
    std::string(40, '='),
    std::string(20, '\0'),
    "\x01\x1f",
};

TEST(CodecProperty, EncodingKeepsTheLayoutAndDecodesBack) {
  std::mt19937 rng(2045);
  for (int n = 0; n < 3000; ++n) {
    const auto text = random_text(rng, text_pieces);
    const auto encoded = convert<codec::Encoder>(text);
    ASSERT_EQ(layout_fault(encoded), "") << testing::PrintToString(text);
    ASSERT_EQ(convert<codec::Decoder>(encoded), as_decoded(text)) << testing::PrintToString(text);
  }
}

template <class Codec>
void expect_same_output_however_split(const std::vector<std::string>& pieces, unsigned seed) {
  std::mt19937 rng(seed);
  for (int n = 0; n < 300; ++n) {
    const auto input = random_text(rng, pieces);
    const auto whole = convert<Codec>(input);
    for (std::size_t block = 1; block <= 100; ++block) {
      ASSERT_EQ(convert<Codec>(input, block), whole)
          << "block " << block << " of " << testing::PrintToString(input);
    }
    // The smallest output buffer the codec takes: every step stops and resumes.
    ASSERT_EQ(convert<Codec>(input, 7, Codec::min_output), whole) << testing::PrintToString(input);
  }
}

TEST(CodecProperty, EncoderOutputDoesNotDependOnTheBlocks) {
  expect_same_output_however_split<codec::Encoder>(text_pieces, 1);
}

TEST(CodecProperty, DecoderOutputDoesNotDependOnTheBlocks) {
  expect_same_output_however_split<codec::Decoder>(encoded_pieces, 2);
}

// Each SIMD path against the plain path that defines the output: random inputs, every split
// into blocks up to 100 bytes, every alignment up to 31, and the smallest output buffer. A path
// is left out only where the processor itself says it lacks it, and the codec must then agree.
class SimdPath : public testing::TestWithParam<codec::Path> {
 protected:
  void SetUp() override {
    if (!processor_has(GetParam())) {
      GTEST_SKIP() << "this processor cannot run the " << codec::name(GetParam()) << " path";
    }
    ASSERT_TRUE(codec::runs_here(GetParam())) << "the processor has " << codec::name(GetParam());
  }

  template <class Codec>
  void expect_matches_plain(const std::vector<std::string>& pieces, bool encode_first,
                            unsigned seed) const {
    const auto path = GetParam();
    std::mt19937 rng(seed);
    for (int n = 0; n < 200; ++n) {
      auto input = random_text(rng, pieces);
      if (encode_first) input = convert(codec::Encoder(codec::Path::plain), input);
      const auto plain = convert(Codec(codec::Path::plain), input);
      const auto trace = testing::Message()
                         << codec::name(path) << " on " << testing::PrintToString(input);
      ASSERT_EQ(convert(Codec(path), input), plain) << trace;
      for (std::size_t block = 1; block <= 100; ++block) {
        ASSERT_EQ(convert(Codec(path), input, block), plain) << "block " << block << ", " << trace;
      }
      for (std::size_t shift = 1; shift < 32; ++shift) {
        ASSERT_EQ(convert(Codec(path), input, 4096, 1 << 16, shift), plain)
            << "shift " << shift << ", " << trace;
      }
      ASSERT_EQ(convert(Codec(path), input, 4096, Codec::min_output), plain)
          << "smallest output buffer, " << trace;
    }
  }
};

TEST_P(SimdPath, EncodesTextAsThePlainPathDoes) {
  expect_matches_plain<codec::Encoder>(text_pieces, false, 3);
}

TEST_P(SimdPath, EncodesProseAsThePlainPathDoes) {
  expect_matches_plain<codec::Encoder>(prose_pieces, false, 4);
}

TEST_P(SimdPath, EncodesShortLinesAsThePlainPathDoes) {
  expect_matches_plain<codec::Encoder>(short_line_pieces, false, 8);
}

TEST_P(SimdPath, DecodesAnyInputAsThePlainPathDoes) {
  expect_matches_plain<codec::Decoder>(encoded_pieces, false, 5);
}

TEST_P(SimdPath, DecodesEncodedTextAsThePlainPathDoes) {
  expect_matches_plain<codec::Decoder>(text_pieces, true, 6);
  expect_matches_plain<codec::Decoder>(prose_pieces, true, 7);
}

// A line that starts late in a chunk of short lines and reaches a soft line break by the
// chunk's end: "a" * k ends a line somewhere in the chunk, and the spaces after it fill the rest,
// for every k, so that each vector width meets it at its own chunk's end.
TEST_P(SimdPath, BreaksALineThatStartsLateInAChunkOfShortLines) {
  for (std::size_t k = 0; k < 64; ++k) {
    for (std::size_t spaces = 24; spaces <= 30; ++spaces) {
      const auto input =
          repeat("a\n", 128) + std::string(k, 'a') + "\n" + std::string(spaces, ' ') + "tail";
      const auto encoded = convert(codec::Encoder(GetParam()), input);
      ASSERT_EQ(layout_fault(encoded), "") << k << " a, " << spaces << " spaces";
      ASSERT_EQ(encoded, convert(codec::Encoder(codec::Path::plain), input))
          << k << " a, " << spaces << " spaces";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, SimdPath,
                         testing::Values(codec::Path::ssse3, codec::Path::avx2,
                                         codec::Path::avx512),
                         [](const auto& path) {
                           std::string test_name = codec::name(path.param);
                           std::erase(test_name, '-');
                           return test_name;
                         });

// A path the processor lacks runs as the fastest one it has, instead of faulting on an
// instruction it does not know; one it has runs as asked.
TEST(Paths, AnyPathCanBeAskedFor) {
  const std::string text = "caf\xe9 = 100%\t\r\n" + std::string(200, 'x') + "\n";
  const auto encoded = convert(codec::Encoder(codec::Path::plain), text);
  EXPECT_TRUE(processor_has(codec::fastest_path())) << codec::name(codec::fastest_path());
  for (const auto path : every_path) {
    EXPECT_EQ(codec::runs_here(path), processor_has(path)) << codec::name(path);
    EXPECT_EQ(codec::runnable(path), processor_has(path) ? path : codec::fastest_path());
    EXPECT_EQ(convert(codec::Encoder(path), text), encoded);
    EXPECT_EQ(convert(codec::Decoder(path), encoded), as_decoded(text));
  }
}

}  // namespace
