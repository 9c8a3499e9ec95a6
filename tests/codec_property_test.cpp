// Properties over random inputs: what holds for every text, not just the chosen cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec_modes.hpp"
#include "codec_run.hpp"
#include "qp_layout.hpp"
#include "qpconv/decoder.hpp"
#include "qpconv/encoder.hpp"

namespace qpconv {

// Test names and messages show a path by its name.
void PrintTo(Path path, std::ostream* out) { *out << name(path); }

}  // namespace qpconv

namespace {

// Prose: words, accented letters, and now and then an equals sign or a line end.
const std::vector<std::string> prose_pieces = {
    "the ", "caf\xe9 ", "na\xefve ",          "= ",       "100% ", "words", ", ", ".\n", "\r\n",
    "\n",   "-",        std::string(12, 'q'), "\xe0 la ", "x=1 ",  "\t",
};

// Lines of a few bytes, with LF and CR LF ends.
const std::vector<std::string> short_line_pieces = {
    "=\n", "a\n", "\n", "\r\n", "ab\r\n", "x", "=", "\xe9", "\r", " ", "\r\r\n", "~",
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

std::string encode(const qpconv::EncodeOptions& options, std::string_view text,
                   qpconv::Path path = qpconv::encoder_path()) {
  return convert(qpconv::Encoder(options, path), text);
}

// What decoding an encoding of `text` must give: every byte back in binary mode.
std::string decoded(const qpconv::EncodeOptions& options, const std::string& text) {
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
      ASSERT_EQ(convert<qpconv::Decoder>(encoded), decoded(mode.options, text)) << trace;
    }
  }
}

TEST(CodecProperty, EveryWidthKeepsItsLayout) {
  std::mt19937 rng(76);
  for (int width = 4; width <= 76; ++width) {
    for (const bool compact : {false, true}) {
      qpconv::EncodeOptions options;
      options.width = width;
      options.compact = compact;
      for (int n = 0; n < 40; ++n) {
        const auto text = random_text(rng, n % 2 == 0 ? text_pieces : prose_pieces);
        const auto encoded = encode(options, text, qpconv::Path::plain);
        const auto trace = testing::Message() << "width " << width << (compact ? ", compact" : "")
                                              << ": " << testing::PrintToString(text);
        ASSERT_EQ(layout_fault(encoded, layout_of(options)), "") << trace;
        ASSERT_EQ(convert<qpconv::Decoder>(encoded), as_decoded(text)) << trace;
      }
    }
  }
}

// Whether `bytes` are whole UTF-8 characters, each ASCII or a well-formed sequence.
bool whole_utf8(std::string_view bytes) {
  for (std::size_t at = 0, size = 1; at < bytes.size(); at += size) {
    size = static_cast<unsigned char>(bytes[at]) < 0x80 ? 1 : utf8_sequence(bytes.substr(at));
    if (size == 0) return false;
  }
  return true;
}

// Text in several scripts, all of it well-formed UTF-8: ASCII words, Latin, Greek, CJK and emoji.
const std::vector<std::string> utf8_text_pieces = {
    "the ",
    "mail ",
    "caf\xc3\xa9 ",
    "\xc3\xa0 ",
    "\xce\xbb\xcf\x8c\xce\xb3\xce\xbf\xcf\x82 ",
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
    "\xf0\x9f\x98\x80",
    "\xf4\x8f\xbf\xbf",
    "\xc2\x80",
    "= ",
    "\t",
    "\n",
    std::string(30, 'x'),
    std::string(20, ' '),
};

// Keeping UTF-8 whole, every encoded line decodes to whole characters, at every width where a
// line holds any of them: in text and binary modes, compact or not, on the path this processor
// runs, whole and split into blocks.
TEST(CodecProperty, KeepingUtf8WholeEveryLineDecodesToWholeCharacters) {
  std::mt19937 rng(3629);
  std::uniform_int_distribution<std::size_t> block(1, 100);
  for (int width = 13; width <= 76; ++width) {
    for (unsigned flags = 0; flags < 4; ++flags) {
      qpconv::EncodeOptions options;
      options.utf8 = true;
      options.width = width;
      options.compact = (flags & 1) != 0;
      options.binary = (flags & 2) != 0;
      for (int n = 0; n < 10; ++n) {
        const auto text = random_text(rng, utf8_text_pieces);
        const auto encoded = convert(qpconv::Encoder(options), text,
                                     n % 2 == 0 ? std::string_view::npos : block(rng));
        const auto trace = testing::Message() << "width " << width << ", flags " << flags << ": "
                                              << testing::PrintToString(text);
        ASSERT_EQ(layout_fault(encoded, layout_of(options)), "") << trace;
        ASSERT_EQ(convert<qpconv::Decoder>(encoded), decoded(options, text)) << trace;
        for (std::size_t from = 0; from < encoded.size();) {
          const auto end = encoded.find("\r\n", from) + 2;
          const auto line =
              convert<qpconv::Decoder>(std::string_view(encoded).substr(from, end - from));
          ASSERT_TRUE(whole_utf8(line)) << testing::PrintToString(line) << ", " << trace;
          from = end;
        }
      }
    }
  }
}

// A codec's output, and for a strict decoder the faults it reports.
struct Outcome {
  std::string output;
  std::vector<std::pair<std::uint64_t, qpconv::Fault>> faults;
  bool operator==(const Outcome&) const = default;
};

// `input` through a codec with `options` on `path`, fed as `convert` feeds it.
Outcome run(const EncoderMode& mode, qpconv::Path path, std::string_view input,
            std::size_t block = std::string_view::npos, std::size_t room = 1 << 16,
            std::size_t shift = 0) {
  return {convert(qpconv::Encoder(mode.options, path), input, block, room, shift), {}};
}

Outcome run(const DecoderMode& mode, qpconv::Path path, std::string_view input,
            std::size_t block = std::string_view::npos, std::size_t room = 1 << 16,
            std::size_t shift = 0) {
  FaultList list;
  qpconv::DecodeOptions options;
  options.line_end = mode.line_end;
  options.end_last_line = mode.end_last_line;
  if (mode.strict) options.faults = &list;
  auto output = convert(qpconv::Decoder(options, path), input, block, room, shift);
  return {std::move(output), std::move(list.found)};
}

// The path a codec of the mode's direction runs by default.
qpconv::Path default_path(const EncoderMode&) { return qpconv::encoder_path(); }
qpconv::Path default_path(const DecoderMode&) { return qpconv::decoder_path(); }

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
    const qpconv::Encoder encoder(mode.options);
    EXPECT_EQ(encoder.converts_lines_apart(), !mode.options.binary) << mode.name;
    if (encoder.converts_lines_apart()) expect_lines_converted_apart(mode, text_pieces, 12);
  }
  for (const auto& mode : decoder_modes) expect_lines_converted_apart(mode, encoded_pieces, 13);
}

// Text whose runs reach past the pass's stretches of work: long runs of one class of byte, CRs
// that stay held across a cut, and lines that go on for pages.
std::string long_runs(std::mt19937& rng) {
  static const std::string pieces[] = {
      std::string(9000, '\0'),
      std::string(9000, 'a'),
      std::string(3000, '\r'),
      std::string(700, ' '),
      repeat(" a", 2000),
      repeat("\xe9t", 900),
      "\r\r\n",
      "\n",
      "x \r",
      " ",
      "\t\r\r",
      "caf\xe9 ",
  };
  std::uniform_int_distribution<std::size_t> count(1, 12), pick(0, std::size(pieces) - 1);
  std::string text;
  for (std::size_t n = count(rng); n > 0; --n) text += pieces[pick(rng)];
  return text;
}

// Random places to cut `input`, in order, a few of them or, now and then, one every few bytes.
std::vector<std::size_t> random_cuts(std::mt19937& rng, std::size_t size) {
  std::vector<std::size_t> cuts;
  if (size == 0) return cuts;
  std::uniform_int_distribution<std::size_t> place(0, size), few(1, 4), step(1, 9);
  if (rng() % 4 == 0) {
    for (std::size_t at = step(rng); at < size; at += step(rng)) cuts.push_back(at);
    return cuts;
  }
  for (std::size_t n = few(rng); n > 0; --n) cuts.push_back(place(rng));
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

// What the pass promises: an encoder that skipped the input so far goes on from where feeding it
// would have left it, so that parts encoded apart by copies of it make the whole encoding; and
// the same where it skipped by plans that encoders in other states made of the parts. In every
// mode, on every path this processor runs, cut anywhere, and at every width.
TEST(CodecProperty, PartsEncodedFromWhereASkipLeftAnEncoderMakeTheWholeEncoding) {
  std::mt19937 rng(2);
  const auto expect_parts_make_the_whole = [&](const EncoderMode& mode, qpconv::Path path,
                                               const std::string& input) {
    const qpconv::Encoder fresh(mode.options, path);
    const auto whole = convert(fresh, input);
    const auto cuts = random_cuts(rng, input.size());
    ASSERT_TRUE(converted_in_parts(fresh, input, cuts) == whole)
        << qpconv::name(path) << ", " << mode.name << ", cut at " << testing::PrintToString(cuts)
        << ": " << testing::PrintToString(input);
    if (!fresh.plans_skips()) return;
    ASSERT_TRUE(converted_in_parts(fresh, input, cuts, PlannedSkip{}) == whole)
        << "planned, " << qpconv::name(path) << ", " << mode.name << ", cut at "
        << testing::PrintToString(cuts) << ": " << testing::PrintToString(input);
  };
  for (const auto& mode : encoder_modes()) {
    for (const auto path : simd_paths_here(true)) {
      for (int n = 0; n < 60; ++n) {
        const auto input = n % 4 == 0   ? random_text(rng, text_pieces)
                           : n % 4 == 1 ? random_text(rng, prose_pieces)
                           : n % 4 == 2 ? long_runs(rng)
                                        : random_bytes(rng);
        expect_parts_make_the_whole(mode, path, input);
      }
    }
  }
  for (int width = 4; width <= 76; ++width) {
    for (const bool binary : {false, true}) {
      EncoderMode mode{"", {}};
      mode.options.width = width;
      mode.options.binary = binary;
      mode.options.compact = width % 2 == 0;
      for (int n = 0; n < 6; ++n) {
        const auto input = n % 2 == 0 ? long_runs(rng) : random_text(rng, prose_pieces);
        SCOPED_TRACE(testing::Message() << "width " << width << (binary ? ", binary" : ""));
        expect_parts_make_the_whole(mode, qpconv::encoder_path(), input);
      }
    }
  }
}

// A plan of a skip moves an encoder on as the skip does, from every column a line may have before
// it: over prose without line ends, cut short at many places about where the walks from every
// column meet (tens of kilobytes on), with a run of escapes after the first walks have met or not;
// over runs of one byte, escaped or not, and text of a period, where they never meet, and runs
// with prose before or after; with an LF between or not; on every path, at widths where the walks
// go 16 or 8 bytes a step, and byte by byte.
TEST(CodecProperty, APlannedSkipGoesOnAsTheSkipFromEveryColumn) {
  std::mt19937 rng(7);
  const std::vector<std::string> words = {
      "the ", "caf\xe9 ", "words", ", ", "= ", "x=1 ", "\t", std::string(12, 'q'),
  };
  std::string prose;
  while (prose.size() < 90000) prose += words[rng() % words.size()];
  const std::string runs[] = {
      std::string(20000, '\0'),
      repeat("\xe9t", 9000),
      std::string(20000, 'a'),
      repeat(" \ta", 9000),
      std::string(9000, '\0') + prose.substr(0, 500),
      prose.substr(0, 700) + std::string(9000, '\xff') + prose.substr(0, 500),
      prose.substr(0, 5000) + "\n" + prose.substr(5000, 20000),
  };
  std::vector<std::string> stretches(std::begin(runs), std::end(runs));
  for (std::size_t size = 1000; size < prose.size(); size += 2300) {
    stretches.push_back(prose.substr(0, size));
    stretches.push_back(prose.substr(0, 5000) + std::string(9000, '\0') + prose.substr(5000, size));
  }
  std::vector<char> out(1 << 16);
  for (const int width : {76, 60, 51, 50, 30, 20, 5}) {
    for (const bool binary : {false, true}) {
      qpconv::EncodeOptions options;
      options.width = width;
      options.binary = binary;
      // What puts a line at a column: literals, and an escape past the break. Every column for
      // the runs, a few for the prose cut short.
      const auto break_at = static_cast<std::size_t>(width - 3);
      std::vector<std::string> heads;
      for (std::size_t column = 0; column <= break_at; ++column) heads.emplace_back(column, 'a');
      heads.push_back(std::string(break_at - 2, 'a') + '\x01');
      heads.push_back(std::string(break_at - 1, 'a') + '\x01');
      const std::vector<std::string> few = {heads[0], heads[1], heads[break_at / 2],
                                            heads[break_at], heads.back()};
      for (const auto path : simd_paths_here(true)) {
        const qpconv::Encoder planner(options, path);
        for (std::size_t k = 0; k < stretches.size(); ++k) {
          const auto plan = planner.plan_skip(stretches[k]);
          for (const auto& head : k < std::size(runs) ? heads : few) {
            qpconv::Encoder skipped(options, path);
            skipped.feed(head, out);
            qpconv::Encoder planned = skipped;
            skipped.skip(stretches[k]);
            planned.skip(plan);
            const std::string tail(200, 'z');
            ASSERT_EQ(convert(planned, tail), convert(skipped, tail))
                << qpconv::name(path) << ", width " << width << (binary ? ", binary" : "")
                << ", after " << head.size() << " bytes, stretch " << k << " of "
                << stretches[k].size();
          }
        }
      }
    }
  }
}

// Encoded text at its hardest for the decoder's pass: white space in more runs than a decoder
// holds, after a '=' or not, before an LF, another byte or the end; '=', escapes and CR LF for
// cuts to split; bytes 0 and 0xFF, and long stretches with no LF.
std::string hostile_encoded(std::mt19937& rng) {
  static const std::string pieces[] = {
      repeat(" \t", 200),
      repeat(" \t\r", 90),
      repeat("  \t", 129),
      std::string(3000, ' '),
      std::string(600, '\t'),
      std::string(5000, '\0'),
      repeat("=E9", 300),
      std::string(1, '\0'),
      "\xff",
      "=",
      "=\n",
      "=\r\n",
      "\r\n",
      "\r",
      "\n",
      "=4",
      "=e",
      "9",
      "F",
      "x",
      "=G",
      " ",
      "\t",
  };
  std::uniform_int_distribution<std::size_t> count(1, 40), pick(0, std::size(pieces) - 1);
  std::string text;
  for (std::size_t n = count(rng); n > 0; --n) text += pieces[pick(rng)];
  return text;
}

qpconv::DecodeOptions options_of(const DecoderMode& mode, FaultList& list) {
  qpconv::DecodeOptions options;
  options.line_end = mode.line_end;
  options.end_last_line = mode.end_last_line;
  if (mode.strict) options.faults = &list;
  return options;
}

// `input` decoded in parts as converted_in_parts decodes it, with the faults reported.
Outcome decoded_in_parts(const DecoderMode& mode, qpconv::Path path, std::string_view input,
                         const std::vector<std::size_t>& cuts) {
  FaultList list;
  auto output = converted_in_parts(qpconv::Decoder(options_of(mode, list), path), input, cuts);
  return {std::move(output), std::move(list.found)};
}

// The same promise of the decoder's pass, the faults found after it included, at the offsets one
// decoder finds them.
TEST(CodecProperty, PartsDecodedFromWhereASkipLeftADecoderMakeTheWholeDecoding) {
  std::mt19937 rng(21);
  for (const auto& mode : decoder_modes) {
    for (const auto path : simd_paths_here(true)) {
      for (int n = 0; n < 80; ++n) {
        const auto input = n % 4 == 0   ? random_text(rng, encoded_pieces)
                           : n % 4 == 1 ? random_bytes(rng)
                                        : hostile_encoded(rng);
        const auto cuts = random_cuts(rng, input.size());
        ASSERT_EQ(decoded_in_parts(mode, path, input, cuts), run(mode, path, input))
            << qpconv::name(path) << ", " << mode.name << ", cut at "
            << testing::PrintToString(cuts) << ": " << testing::PrintToString(input);
      }
    }
  }
}

// Where the hold of white space overflows: runs on either side of a cut anywhere near
// white_space_runs in all, with what held them before and what ends them after.
TEST(CodecProperty, ASkipHoldsWhiteSpaceAsFeedingDoes) {
  constexpr std::size_t held = qpconv::Decoder::white_space_runs;
  for (const auto& mode : decoder_modes) {
    for (const std::string before : {"", "x", "=", "=4", "a\n"}) {
      for (const std::string after : {"", "\n", "y", "=\n"}) {
        for (const std::size_t runs : {held - 1, held, held + 1, 2 * held, 2 * held + 1}) {
          const auto input = before + repeat(" \t", runs / 2) + (runs % 2 ? " " : "") + after;
          const auto whole = run(mode, qpconv::decoder_path(), input);
          for (std::size_t cut = 0; cut <= input.size(); cut += 1 + cut / 16) {
            for (const std::size_t second : {cut, cut + 1, cut + held, input.size()}) {
              const std::vector<std::size_t> cuts{cut, std::min(second, input.size())};
              ASSERT_EQ(decoded_in_parts(mode, qpconv::decoder_path(), input, cuts), whole)
                  << mode.name << ", " << runs << " runs, cut at " << testing::PrintToString(cuts)
                  << ": " << testing::PrintToString(input);
            }
          }
        }
      }
    }
  }
}

// A decoder that a full output stopped inside the release of held white space goes on over the
// rest by a skip as feeding it would.
TEST(CodecProperty, ASkipAfterAFeedStoppedByTheOutputGoesOnAsFeeding) {
  std::mt19937 rng(45);
  for (const auto& mode : decoder_modes) {
    for (int n = 0; n < 300; ++n) {
      const auto input = hostile_encoded(rng);
      std::uniform_int_distribution<std::size_t> place(0, input.size());
      const std::size_t cut = place(rng);
      const std::string_view head = std::string_view(input).substr(0, cut),
                             rest = std::string_view(input).substr(cut);
      FaultList stopped_list, fed_list;
      qpconv::Decoder stopped(options_of(mode, stopped_list)), fed(options_of(mode, fed_list));
      std::vector<char> out(qpconv::Decoder::min_output + rng() % 8);
      const auto taken = stopped.feed(head, out).read;
      stopped.skip(head.substr(taken));
      for (auto left = head; !left.empty();) left.remove_prefix(fed.feed(left, out).read);
      stopped_list.found.clear();
      fed_list.found.clear();
      ASSERT_EQ(convert(stopped, rest), convert(fed, rest))
          << mode.name << ", cut at " << cut << ": " << testing::PrintToString(input);
      ASSERT_EQ(stopped_list.found, fed_list.found)
          << mode.name << ", cut at " << cut << ": " << testing::PrintToString(input);
    }
  }
}

TEST(CodecProperty, StrictDecodingFindsNoFaultInAnEncoding) {
  std::mt19937 rng(11);
  for (int n = 0; n < 500; ++n) {
    const auto text = random_text(rng, n % 2 == 0 ? text_pieces : prose_pieces);
    for (const auto& mode : encoder_modes()) {
      const auto encoded = encode(mode.options, text, qpconv::Path::plain);
      for (const auto path : {qpconv::Path::plain, qpconv::decoder_path()}) {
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

// Each SIMD path this build has against the plain path that defines the output, in every mode:
// random inputs, every split into blocks up to 100 bytes, every alignment up to 31, and the
// smallest output buffer. A path is left out only where the processor itself says it lacks what
// the path needs, and the codec must then agree.
class SimdPath : public testing::TestWithParam<qpconv::Path> {
 protected:
  void SetUp() override {
    if (!processor_has(GetParam())) {
      GTEST_SKIP() << "this processor lacks " << lacking(GetParam()) << ", which the "
                   << qpconv::name(GetParam()) << " path needs";
    }
    ASSERT_TRUE(qpconv::runs_here(GetParam())) << "the processor has " << qpconv::name(GetParam());
  }

  template <class Mode>
  void expect_matches_plain(const Mode& mode, const std::vector<std::string>& pieces,
                            bool encode_first, unsigned seed, int inputs) const {
    const auto path = GetParam();
    std::mt19937 rng(seed);
    for (int n = 0; n < inputs; ++n) {
      auto input = random_text(rng, pieces);
      if (encode_first)
        input = with_faults(rng, convert(qpconv::Encoder(qpconv::Path::plain), input));
      const auto plain = run(mode, qpconv::Path::plain, input);
      const auto trace = testing::Message() << qpconv::name(path) << ", " << mode.name << " on "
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
      for (const auto line_end : {qpconv::LineEnd::crlf, qpconv::LineEnd::lf}) {
        EncoderMode mode{"", {}};
        mode.options.width = width;
        mode.options.compact = compact;
        mode.options.line_end = line_end;
        for (int n = 0; n < 8; ++n) {
          const auto input = random_text(rng, n % 2 == 0 ? text_pieces : prose_pieces);
          const auto plain = run(mode, qpconv::Path::plain, input);
          const auto trace = testing::Message() << qpconv::name(path) << ", width " << width
                                                << (compact ? ", compact" : "")
                                                << (line_end == qpconv::LineEnd::lf ? ", LF" : "")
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
      const auto encoded = convert(qpconv::Encoder(GetParam()), input);
      ASSERT_EQ(layout_fault(encoded), "") << k << " a, " << spaces << " spaces";
      ASSERT_EQ(encoded, convert(qpconv::Encoder(qpconv::Path::plain), input))
          << k << " a, " << spaces << " spaces";
    }
  }
}

// Keeping UTF-8 whole, a lead held at the soft line break's column and cut short by the next
// lead, itself open where a block ends and a blank stops the kernel: the next block writes the
// due soft line break, gives the lead back and takes nothing, and the break must stay written.
// The LFs before the line move the second lead to every place in a block of each vector width.
TEST_P(SimdPath, KeepsTheSoftLineBreakOfABlockThatTakesNothing) {
  qpconv::EncodeOptions options;
  options.utf8 = true;
  options.compact = true;
  options.width = 28;
  for (std::size_t lfs = 0; lfs <= 130; ++lfs) {
    for (std::size_t tail = 0; tail <= 80; ++tail) {
      const auto input = std::string(lfs, '\n') + "x" + std::string(7, '\xff') + "\xc3\xe0 \r" +
                         std::string(tail, 'x');
      ASSERT_EQ(convert(qpconv::Encoder(options, GetParam()), input),
                convert(qpconv::Encoder(options, qpconv::Path::plain), input))
          << lfs << " LFs, " << tail << " bytes after";
    }
  }
}

// Input that stops the kernel every few bytes (in compact mode, a blank before a CR), where the
// plain path takes over for a stretch, and then text that the kernel takes again.
TEST_P(SimdPath, EncodesAsThePlainPathAfterInputThatStopsTheKernelEveryFewBytes) {
  for (const std::string stops : {" \r", " \t\r", "a \r\n"}) {
    const auto input = repeat(stops, 3000) + repeat("Hello, world! \r\n", 300) + repeat(stops, 50);
    for (const bool compact : {false, true}) {
      qpconv::EncodeOptions options;
      options.compact = compact;
      const auto plain = convert(qpconv::Encoder(options, qpconv::Path::plain), input);
      for (const std::size_t block : {std::size_t{100}, std::size_t{4096}, input.size()}) {
        ASSERT_EQ(convert(qpconv::Encoder(options, GetParam()), input, block), plain)
            << testing::PrintToString(stops) << (compact ? ", compact" : "") << ", blocks of "
            << block;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, SimdPath, testing::ValuesIn(kernels_built()),
                         [](const auto& path) {
                           std::string test_name = qpconv::name(path.param);
                           std::erase(test_name, '-');
                           return test_name;
                         });
// A build without kernels (the plain path alone) has none to test.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SimdPath);

// UTF-8 characters of each length, and now and then bytes that are not well-formed.
const std::string utf8_pieces[] = {
    "\xc3\xa9",         "\xce\xbb",         "\xe2\x82\xac", "\xe6\x97\xa5",
    "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf", "\xe2\x82",     "\xa9"};

// Text in stretches of up to 3,000 bytes, each where few bytes need escaping (letters, a space
// now and then, rarely an escape, long lines or short) or where most do (random bytes, blanks
// and CRs before line ends, or UTF-8 between letters), ending anywhere in a line: the encoder
// changes its method from one block to the next, inside lines and at every kind of block edge.
std::string sparse_and_dense_text(std::mt19937& rng) {
  std::uniform_int_distribution<int> stretch(1, 3000), kind(0, 4), percent(0, 99), byte(0, 255);
  std::string text;
  while (text.size() < 12000) {
    const int bytes = stretch(rng), chosen = kind(rng);
    for (int n = 0; n < bytes; ++n) {
      const int roll = percent(rng);
      if (chosen == 2) {
        text += static_cast<char>(byte(rng));
      } else if (chosen == 3) {
        text += " \t\r\n=x"[roll % 6];
      } else if (chosen == 4) {
        text += roll < 40   ? utf8_pieces[static_cast<std::size_t>(roll) % std::size(utf8_pieces)]
                : roll < 42 ? "\n"
                            : std::string(1, static_cast<char>('a' + roll % 26));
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
// or another by turns, every width, compact or not, binary or not, either line end, UTF-8 kept
// whole or not, whole and split into blocks of random sizes.
TEST(CodecProperty, EveryMethodEncodesAsTheStateMachineDoes) {
  std::mt19937 rng(2048);
  std::uniform_int_distribution<std::size_t> block(1, 5000);
  for (int width = 4; width <= 76; ++width) {
    for (unsigned flags = 0; flags < 16; ++flags) {
      EncoderMode mode{"", {}};
      mode.options.width = width;
      mode.options.compact = (flags & 1) != 0;
      mode.options.binary = (flags & 2) != 0;
      if ((flags & 4) != 0) mode.options.line_end = qpconv::LineEnd::lf;
      mode.options.utf8 = (flags & 8) != 0;
      const auto input = sparse_and_dense_text(rng);
      const auto expected = run(mode, qpconv::Path::plain, input, 1);
      for (const auto path : simd_paths_here(true)) {
        const auto trace = testing::Message()
                           << qpconv::name(path) << ", width " << width << ", flags " << flags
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
  const auto encoded = convert(qpconv::Encoder(qpconv::Path::plain), text);
  EXPECT_EQ(qpconv::encoder_path(), fastest_here(true)) << qpconv::name(qpconv::encoder_path());
  EXPECT_EQ(qpconv::decoder_path(), fastest_here(false)) << qpconv::name(qpconv::decoder_path());
  for (const auto path : qpconv::every_path) {
    EXPECT_EQ(qpconv::runs_here(path), processor_has(path)) << qpconv::name(path);
    const qpconv::Encoder encoder(path);
    const qpconv::Decoder decoder(path);
    EXPECT_EQ(encoder.path(), processor_has(path) ? path : fastest_here(true))
        << qpconv::name(path);
    EXPECT_EQ(decoder.path(), processor_has(path) ? path : fastest_here(false))
        << qpconv::name(path);
    EXPECT_EQ(convert(encoder, text), encoded);
    EXPECT_EQ(convert(decoder, encoded), as_decoded(text));
    // Forcing a path changes what every later codec runs, so only those that must fail are tried.
    if (!processor_has(path)) {
      EXPECT_FALSE(qpconv::force_path(path)) << qpconv::name(path);
      EXPECT_EQ(qpconv::encoder_path(), fastest_here(true));
      EXPECT_EQ(qpconv::decoder_path(), fastest_here(false));
    }
  }
}

}  // namespace
