// Properties over random inputs: what holds for every text, not just the chosen cases.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Random bytes of every value, in runs of one value now and then.
std::string random_bytes(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> length(0, 600);
  std::uniform_int_distribution<int> byte(0, 255), run(1, 8);
  std::string bytes;
  for (std::size_t n = length(rng); n > 0; --n) {
    bytes.append(static_cast<std::size_t>(run(rng) == 8 ? run(rng) * 10 : 1),
                 static_cast<char>(byte(rng)));
  }
  return bytes;
}

// The encoder's options, named for test messages.
struct EncoderMode {
  const char* name;
  codec::EncoderOptions options;
};

std::vector<EncoderMode> encoder_modes() {
  std::vector<EncoderMode> modes;
  const auto add = [&](const char* name, auto change) {
    codec::EncoderOptions options;
    change(options);
    modes.push_back({name, options});
  };
  add("default", [](auto&) {});
  add("binary", [](auto& o) { o.binary = true; });
  add("compact", [](auto& o) { o.compact = true; });
  add("compact binary", [](auto& o) { o.compact = o.binary = true; });
  add("width 4", [](auto& o) { o.width = 4; });
  add("width 5", [](auto& o) { o.width = 5; });
  add("width 40", [](auto& o) { o.width = 40; });
  add("width 75", [](auto& o) { o.width = 75; });
  add("LF", [](auto& o) { o.line_end = codec::LineEnd::lf; });
  add("escaping . and ~", [](auto& o) {
    o.escaped.add('.');
    o.escaped.add('~');
  });
  add("compact, width 10, LF, escaping space", [](auto& o) {
    o.compact = true;
    o.width = 10;
    o.line_end = codec::LineEnd::lf;
    o.escaped.add(' ');
  });
  add("all but binary", [](auto& o) {
    o.compact = true;
    o.width = 60;
    o.line_end = codec::LineEnd::lf;
    o.escaped.add('a');
  });
  add("all", [](auto& o) {
    o.compact = o.binary = true;
    o.width = 7;
    o.line_end = codec::LineEnd::lf;
    o.escaped.add('x');
  });
  return modes;
}

std::string encode(const codec::EncoderOptions& options, std::string_view text,
                   codec::Path path = codec::encoder_path()) {
  return convert(codec::Encoder(options, path), text);
}

// What decoding an encoding of `text` must give: every byte back in binary mode.
std::string decoded(const codec::EncoderOptions& options, const std::string& text) {
  return options.binary ? text : as_decoded(text);
}

TEST(CodecProperty, EncodingKeepsTheLayoutAndDecodesBack) {
  for (const auto& mode : encoder_modes()) {
    std::mt19937 rng(2045);
    for (int n = 0; n < 1000; ++n) {
      const auto text = n % 2 == 0 ? random_text(rng, text_pieces) : random_bytes(rng);
      const auto encoded = encode(mode.options, text);
      const auto trace = testing::Message() << mode.name << ": " << testing::PrintToString(text);
      ASSERT_EQ(layout_fault(encoded, layout_of(mode.options)), "") << trace;
      ASSERT_EQ(convert<codec::Decoder>(encoded), decoded(mode.options, text)) << trace;
    }
  }
}

TEST(CodecProperty, EveryWidthKeepsItsLayout) {
  std::mt19937 rng(76);
  for (int width = 4; width <= 76; ++width) {
    for (const bool compact : {false, true}) {
      codec::EncoderOptions options;
      options.width = width;
      options.compact = compact;
      for (int n = 0; n < 40; ++n) {
        const auto text = random_text(rng, n % 2 == 0 ? text_pieces : prose_pieces);
        const auto encoded = encode(options, text, codec::Path::plain);
        const auto trace = testing::Message() << "width " << width << (compact ? ", compact" : "")
                                              << ": " << testing::PrintToString(text);
        ASSERT_EQ(layout_fault(encoded, layout_of(options)), "") << trace;
        ASSERT_EQ(convert<codec::Decoder>(encoded), as_decoded(text)) << trace;
      }
    }
  }
}

// A codec's output, and for a strict decoder the faults it reports.
struct Outcome {
  std::string output;
  std::vector<std::pair<std::uint64_t, codec::Fault>> faults;
  bool operator==(const Outcome&) const = default;
};

// The decoder's options, named for test messages; `strict` gives them a FaultSink.
struct DecoderMode {
  const char* name;
  codec::LineEnd line_end;
  bool strict;
};

const DecoderMode decoder_modes[] = {
    {"default", codec::LineEnd::lf, false},
    {"CR LF", codec::LineEnd::crlf, false},
    {"strict", codec::LineEnd::lf, true},
    {"strict, CR LF", codec::LineEnd::crlf, true},
};

// `input` through a codec with `options` on `path`, fed as `convert` feeds it.
Outcome run(const EncoderMode& mode, codec::Path path, std::string_view input,
            std::size_t block = std::string_view::npos, std::size_t room = 1 << 16,
            std::size_t shift = 0) {
  return {convert(codec::Encoder(mode.options, path), input, block, room, shift), {}};
}

Outcome run(const DecoderMode& mode, codec::Path path, std::string_view input,
            std::size_t block = std::string_view::npos, std::size_t room = 1 << 16,
            std::size_t shift = 0) {
  FaultList list;
  codec::DecoderOptions options;
  options.line_end = mode.line_end;
  if (mode.strict) options.faults = &list;
  auto output = convert(codec::Decoder(options, path), input, block, room, shift);
  return {std::move(output), std::move(list.found)};
}

// The path a codec of the mode's direction runs by default.
codec::Path default_path(const EncoderMode&) { return codec::encoder_path(); }
codec::Path default_path(const DecoderMode&) { return codec::decoder_path(); }

template <class Mode>
void expect_same_outcome_however_split(const Mode& mode, const std::vector<std::string>& pieces,
                                       unsigned seed, int inputs) {
  std::mt19937 rng(seed);
  const auto path = default_path(mode);
  for (int n = 0; n < inputs; ++n) {
    const auto input = random_text(rng, pieces);
    const auto whole = run(mode, path, input);
    const auto trace = testing::Message() << mode.name << ": " << testing::PrintToString(input);
    for (std::size_t block = 1; block <= 100; ++block) {
      ASSERT_EQ(run(mode, path, input, block), whole) << "block " << block << ", " << trace;
    }
    // The smallest output buffer the codec takes: every step stops and resumes.
    ASSERT_EQ(run(mode, path, input, 7, 0), whole) << "smallest output buffer, " << trace;
  }
}

TEST(CodecProperty, EncoderOutputDoesNotDependOnTheBlocks) {
  expect_same_outcome_however_split(encoder_modes()[0], text_pieces, 1, 300);
  for (const auto& mode : encoder_modes()) {
    expect_same_outcome_however_split(mode, text_pieces, 9, 40);
  }
}

TEST(CodecProperty, DecoderOutputAndFaultsDoNotDependOnTheBlocks) {
  expect_same_outcome_however_split(decoder_modes[0], encoded_pieces, 2, 300);
  for (const auto& mode : decoder_modes) {
    expect_same_outcome_however_split(mode, encoded_pieces, 10, 60);
  }
}

// What a codec says of converting blocks of whole lines apart holds: where it says so, fresh
// codecs started after LFs chosen at random write, one after another, what one codec writes, and
// report the faults it reports, at offsets from their own starts.
template <class Mode>
void expect_lines_converted_apart(const Mode& mode, const std::vector<std::string>& pieces,
                                  unsigned seed) {
  std::mt19937 rng(seed);
  for (int n = 0; n < 100; ++n) {
    const auto input = random_text(rng, pieces);
    Outcome apart;
    const auto add = [&](std::size_t from, std::size_t size) {
      const auto block = run(mode, default_path(mode), input.substr(from, size));
      apart.output += block.output;
      for (auto [offset, kind] : block.faults) apart.faults.emplace_back(from + offset, kind);
    };
    std::size_t from = 0;
    for (auto lf = input.find('\n'); lf != std::string::npos; lf = input.find('\n', lf + 1)) {
      if (rng() % 3 != 0) continue;
      add(from, lf + 1 - from);
      from = lf + 1;
    }
    add(from, std::string::npos);
    ASSERT_EQ(apart, run(mode, default_path(mode), input))
        << mode.name << ": " << testing::PrintToString(input);
  }
}

TEST(CodecProperty, BlocksOfWholeLinesConvertApartWhereTheCodecSaysSo) {
  for (const auto& mode : encoder_modes()) {
    const codec::Encoder encoder(mode.options);
    EXPECT_EQ(encoder.converts_lines_apart(), !mode.options.binary) << mode.name;
    if (encoder.converts_lines_apart()) expect_lines_converted_apart(mode, text_pieces, 12);
  }
  for (const auto& mode : decoder_modes) expect_lines_converted_apart(mode, encoded_pieces, 13);
}

TEST(CodecProperty, StrictDecodingFindsNoFaultInAnEncoding) {
  std::mt19937 rng(11);
  for (int n = 0; n < 500; ++n) {
    const auto text = random_text(rng, n % 2 == 0 ? text_pieces : prose_pieces);
    for (const auto& mode : encoder_modes()) {
      const auto encoded = encode(mode.options, text, codec::Path::plain);
      for (const auto path : {codec::Path::plain, codec::decoder_path()}) {
        ASSERT_EQ(run(decoder_modes[2], path, encoded).faults, Outcome{}.faults)
            << mode.name << ": " << testing::PrintToString(encoded);
      }
    }
  }
}

// `encoded` with a fault now and then, between long stretches that have none.
std::string with_faults(std::mt19937& rng, std::string encoded) {
  static const std::string faults[] = {"=e9", "=4", " ", "\t", "\xe9", "\r", "x=", "=\x01", "a"};
  std::uniform_int_distribution<std::size_t> place(0, encoded.size()),
      pick(0, std::size(faults) - 1);
  for (int n = 0; n < 3 && !encoded.empty(); ++n) encoded.insert(place(rng), faults[pick(rng)]);
  // A line over 76 characters, where a soft line break is taken out.
  if (const auto soft_break = encoded.find("=\r\n", place(rng)); soft_break != std::string::npos) {
    encoded.erase(soft_break, 3);
  }
  return encoded;
}

// Each SIMD path against the plain path that defines the output, in every mode: random inputs,
// every split into blocks up to 100 bytes, every alignment up to 31, and the smallest output
// buffer. A path is left out only where the processor itself says it lacks it, and the codec must
// then agree.
class SimdPath : public testing::TestWithParam<codec::Path> {
 protected:
  void SetUp() override {
    if (!processor_has(GetParam())) {
      GTEST_SKIP() << "this processor cannot run the " << codec::name(GetParam()) << " path";
    }
    ASSERT_TRUE(codec::runs_here(GetParam())) << "the processor has " << codec::name(GetParam());
  }

  template <class Mode>
  void expect_matches_plain(const Mode& mode, const std::vector<std::string>& pieces,
                            bool encode_first, unsigned seed, int inputs) const {
    const auto path = GetParam();
    std::mt19937 rng(seed);
    for (int n = 0; n < inputs; ++n) {
      auto input = random_text(rng, pieces);
      if (encode_first)
        input = with_faults(rng, convert(codec::Encoder(codec::Path::plain), input));
      const auto plain = run(mode, codec::Path::plain, input);
      const auto trace = testing::Message() << codec::name(path) << ", " << mode.name << " on "
                                            << testing::PrintToString(input);
      ASSERT_EQ(run(mode, path, input), plain) << trace;
      for (std::size_t block = 1; block <= 100; ++block) {
        ASSERT_EQ(run(mode, path, input, block), plain) << "block " << block << ", " << trace;
      }
      for (std::size_t shift = 1; shift < 32; ++shift) {
        ASSERT_EQ(run(mode, path, input, 4096, 1 << 16, shift), plain)
            << "shift " << shift << ", " << trace;
      }
      ASSERT_EQ(run(mode, path, input, 4096, 0), plain) << "smallest output buffer, " << trace;
    }
  }

  void expect_encodes_as_plain(const std::vector<std::string>& pieces, unsigned seed) const {
    expect_matches_plain(encoder_modes()[0], pieces, false, seed, 200);
    for (const auto& mode : encoder_modes()) {
      expect_matches_plain(mode, pieces, false, seed + 100, 30);
    }
  }

  void expect_decodes_as_plain(const std::vector<std::string>& pieces, bool encode_first,
                               unsigned seed) const {
    expect_matches_plain(decoder_modes[0], pieces, encode_first, seed, 200);
    for (const auto& mode : decoder_modes) {
      expect_matches_plain(mode, pieces, encode_first, seed + 100, 50);
    }
  }
};

TEST_P(SimdPath, EncodesTextAsThePlainPathDoes) { expect_encodes_as_plain(text_pieces, 3); }

TEST_P(SimdPath, EncodesProseAsThePlainPathDoes) { expect_encodes_as_plain(prose_pieces, 4); }

TEST_P(SimdPath, EncodesShortLinesAsThePlainPathDoes) {
  expect_encodes_as_plain(short_line_pieces, 8);
}

// Every width, where the kernel places soft line breaks by steps of eight bytes or a piece of a
// line at a time, in compact mode and not, with either line end, split into blocks now and then.
TEST_P(SimdPath, EncodesEveryWidthAsThePlainPathDoes) {
  const auto path = GetParam();
  std::mt19937 rng(73);
  std::uniform_int_distribution<std::size_t> block(1, 100);
  for (int width = 4; width <= 76; ++width) {
    for (const bool compact : {false, true}) {
      for (const auto line_end : {codec::LineEnd::crlf, codec::LineEnd::lf}) {
        EncoderMode mode{"", {}};
        mode.options.width = width;
        mode.options.compact = compact;
        mode.options.line_end = line_end;
        for (int n = 0; n < 8; ++n) {
          const auto input = random_text(rng, n % 2 == 0 ? text_pieces : prose_pieces);
          const auto plain = run(mode, codec::Path::plain, input);
          const auto trace = testing::Message() << codec::name(path) << ", width " << width
                                                << (compact ? ", compact" : "")
                                                << (line_end == codec::LineEnd::lf ? ", LF" : "")
                                                << " on " << testing::PrintToString(input);
          ASSERT_EQ(run(mode, path, input), plain) << trace;
          const auto size = block(rng);
          ASSERT_EQ(run(mode, path, input, size), plain) << "block " << size << ", " << trace;
        }
      }
    }
  }
}

TEST_P(SimdPath, DecodesAnyInputAsThePlainPathDoes) {
  expect_decodes_as_plain(encoded_pieces, false, 5);
}

TEST_P(SimdPath, DecodesEncodedTextAsThePlainPathDoes) {
  expect_decodes_as_plain(text_pieces, true, 6);
  expect_decodes_as_plain(prose_pieces, true, 7);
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
                         testing::Values(codec::Path::ssse3, codec::Path::avx2, codec::Path::avx512,
                                         codec::Path::neon),
                         [](const auto& path) {
                           std::string test_name = codec::name(path.param);
                           std::erase(test_name, '-');
                           return test_name;
                         });

// Text in stretches of up to 3,000 bytes, each where few bytes need escaping (letters, a space
// now and then, rarely an escape, long lines or short) or where most do (random bytes, or blanks
// and CRs before line ends), ending anywhere in a line: the encoder changes its method from one
// block to the next, inside lines and at every kind of block edge.
std::string sparse_and_dense_text(std::mt19937& rng) {
  std::uniform_int_distribution<int> stretch(1, 3000), kind(0, 3), percent(0, 99), byte(0, 255);
  std::string text;
  while (text.size() < 12000) {
    const int bytes = stretch(rng), chosen = kind(rng);
    for (int n = 0; n < bytes; ++n) {
      const int roll = percent(rng);
      if (chosen == 2) {
        text += static_cast<char>(byte(rng));
      } else if (chosen == 3) {
        text += " \t\r\n=x"[roll % 6];
      } else {
        const bool short_lines = chosen == 1;
        text += roll == 0                        ? '='
                : roll == 1                      ? '\xe9'
                : roll < 14                      ? ' '
                : roll < (short_lines ? 18 : 15) ? '\n'
                                                 : static_cast<char>('a' + roll % 26);
      }
    }
  }
  return text;
}

// Every path here, the plain one too, against the state machine alone (fed a byte at a time,
// which the plain path's loops of eight bytes never take): text whose blocks suit one method
// or another by turns, every width, compact or not, binary or not, either line end, whole and
// split into blocks of random sizes.
TEST(CodecProperty, EveryMethodEncodesAsTheStateMachineDoes) {
  std::mt19937 rng(2048);
  std::uniform_int_distribution<std::size_t> block(1, 5000);
  for (int width = 4; width <= 76; ++width) {
    for (unsigned flags = 0; flags < 8; ++flags) {
      EncoderMode mode{"", {}};
      mode.options.width = width;
      mode.options.compact = (flags & 1) != 0;
      mode.options.binary = (flags & 2) != 0;
      if ((flags & 4) != 0) mode.options.line_end = codec::LineEnd::lf;
      const auto input = sparse_and_dense_text(rng);
      const auto expected = run(mode, codec::Path::plain, input, 1);
      for (const auto path : simd_paths_here(true)) {
        const auto trace = testing::Message()
                           << codec::name(path) << ", width " << width << ", flags " << flags
                           << " on " << testing::PrintToString(input);
        ASSERT_EQ(run(mode, path, input), expected) << trace;
        const auto size = block(rng);
        ASSERT_EQ(run(mode, path, input, size), expected) << "block " << size << ", " << trace;
      }
    }
  }
}

// Each direction runs the path fastest here unless told otherwise. A path the processor lacks
// runs as that one, instead of faulting on an instruction it does not know, and cannot be forced;
// one it has runs as asked.
TEST(Paths, AnyPathCanBeAskedFor) {
  const std::string text = "caf\xe9 = 100%\t\r\n" + std::string(200, 'x') + "\n";
  const auto encoded = convert(codec::Encoder(codec::Path::plain), text);
  EXPECT_EQ(codec::encoder_path(), fastest_here(true)) << codec::name(codec::encoder_path());
  EXPECT_EQ(codec::decoder_path(), fastest_here(false)) << codec::name(codec::decoder_path());
  for (const auto path : codec::every_path) {
    EXPECT_EQ(codec::runs_here(path), processor_has(path)) << codec::name(path);
    const codec::Encoder encoder(path);
    const codec::Decoder decoder(path);
    EXPECT_EQ(encoder.path(), processor_has(path) ? path : fastest_here(true)) << codec::name(path);
    EXPECT_EQ(decoder.path(), processor_has(path) ? path : fastest_here(false))
        << codec::name(path);
    EXPECT_EQ(convert(encoder, text), encoded);
    EXPECT_EQ(convert(decoder, encoded), as_decoded(text));
    // Forcing a path changes what every later codec runs, so only those that must fail are tried.
    if (!processor_has(path)) {
      EXPECT_FALSE(codec::force_path(path)) << codec::name(path);
      EXPECT_EQ(codec::encoder_path(), fastest_here(true));
      EXPECT_EQ(codec::decoder_path(), fastest_here(false));
    }
  }
}

}  // namespace
