// The library's interfaces: the C one against the C++ one in every mode of the codec tests, fed
// in random splits, on the kernel this process runs (each test runs once with QPCONV_PATH naming
// each kernel); its options refused when out of range; the one-shot calls and the largest outputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec_modes.hpp"
#include "codec_run.hpp"
#include "qpconv.h"
#include "qpconv/decoder.hpp"
#include "qpconv/encoder.hpp"
#include "qpconv/version.hpp"

namespace {

using Faults = std::vector<std::pair<std::uint64_t, qpconv::Fault>>;

// The kernel QPCONV_PATH names for this run of the tests, where the processor has it.
class Library : public testing::Test {
 protected:
  void SetUp() override {
    const char* setting = std::getenv("QPCONV_PATH");
    if (setting == nullptr || *setting == '\0') return;
    const auto path = qpconv::path_named(setting);
    ASSERT_TRUE(path) << setting;
    if (!processor_has(*path)) GTEST_SKIP() << "this processor cannot run " << setting;
    ASSERT_EQ(qpconv::encoder_path(), *path);
    ASSERT_EQ(qpconv::decoder_path(), *path);
  }
};

// The C options of `mode`, the escaped characters in `escape`.
qpconv_encode_options c_options(const qpconv::EncodeOptions& options, std::string& escape) {
  qpconv_encode_options c;
  qpconv_encode_options_init(&c);
  c.binary = options.binary;
  c.compact = options.compact;
  c.width = options.width;
  c.line_end = options.line_end == qpconv::LineEnd::lf ? QPCONV_LF : QPCONV_CRLF;
  c.utf8 = options.utf8;
  escape.clear();
  for (int byte = 0; byte < 256; ++byte) {
    if (options.escaped.contains(static_cast<unsigned char>(byte)))
      escape += static_cast<char>(byte);
  }
  c.escape = escape.c_str();
  return c;
}

// A line end that is none, as a C program may store it.
void set_line_end(qpconv_line_end& field, int value) {
  static_assert(sizeof field == sizeof value);
  std::memcpy(&field, &value, sizeof value);
}

void keep_fault(void* context, std::uint64_t offset, qpconv_fault fault) {
  static_cast<Faults*>(context)->emplace_back(offset, static_cast<qpconv::Fault>(fault));
}

qpconv_decode_options c_options(const DecoderMode& mode, Faults& faults) {
  qpconv_decode_options c;
  qpconv_decode_options_init(&c);
  c.line_end = mode.line_end == qpconv::LineEnd::lf ? QPCONV_LF : QPCONV_CRLF;
  c.end_last_line = mode.end_last_line;
  if (mode.strict) {
    c.on_fault = keep_fault;
    c.context = &faults;
  }
  return c;
}

// The C streaming calls over `input` in random blocks, into random room, some of it too little.
template <class Codec, class Feed, class Finish>
std::string stream(Codec* codec, Feed feed, Finish finish, std::string_view input,
                   std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> block(1, 300), room(0, 100);
  std::vector<char> out(100);
  std::string result;
  while (!input.empty()) {
    auto piece = input.substr(0, block(rng));
    input.remove_prefix(piece.size());
    while (!piece.empty()) {
      std::size_t read = 0, written = 0;
      EXPECT_EQ(feed(codec, piece.data(), piece.size(), &read, out.data(), room(rng), &written),
                QPCONV_OK);
      result.append(out.data(), written);
      piece.remove_prefix(read);
    }
  }
  std::size_t written = 0;
  EXPECT_EQ(finish(codec, out.data(), QPCONV_MIN_ROOM - 1, &written), QPCONV_E_ROOM);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(finish(codec, out.data(), QPCONV_MIN_ROOM, &written), QPCONV_OK);
  return result.append(out.data(), written);
}

// The C calls of one direction, for the tests that convert a stream in parts.
template <class Codec>
struct CCalls {
  int (*feed)(Codec*, const char*, std::size_t, std::size_t*, char*, std::size_t, std::size_t*);
  int (*finish)(Codec*, char*, std::size_t, std::size_t*);
  void (*skip)(Codec*, const char*, std::size_t);
  void (*copy)(Codec*, const Codec*);
};
const CCalls<qpconv_encoder> encoder_calls{qpconv_encoder_feed, qpconv_encoder_finish,
                                           qpconv_encoder_skip, qpconv_encoder_copy};
const CCalls<qpconv_decoder> decoder_calls{qpconv_decoder_feed, qpconv_decoder_finish,
                                           qpconv_decoder_skip, qpconv_decoder_copy};

// The encoder's skip by the plan it makes of it, where it plans skips (not with utf8, where it
// skips as before).
void skip_by_plan(qpconv_encoder* e, const char* in, std::size_t n) {
  qpconv_skip_plan* plan = qpconv_skip_plan_new();
  ASSERT_NE(plan, nullptr);
  if (qpconv_encoder_plan_skip(e, in, n, plan) == QPCONV_OK) {
    qpconv_encoder_skip_planned(e, plan);
  } else {
    qpconv_encoder_skip(e, in, n);
  }
  qpconv_skip_plan_free(plan);
}
const CCalls<qpconv_encoder> planned_calls{qpconv_encoder_feed, qpconv_encoder_finish, skip_by_plan,
                                           qpconv_encoder_copy};

// `input` converted in parts of `part_size` apart, each by `part` copied from `line`, which
// skips the part after the copy is made, one after another; the last copy finishes.
template <class Codec>
std::string converted_in_parts(const CCalls<Codec>& calls, Codec* line, Codec* part,
                               std::string_view input, std::mt19937& rng,
                               std::uniform_int_distribution<std::size_t>& part_size) {
  std::string apart;
  for (std::string_view rest = input; !rest.empty();) {
    const auto piece = rest.substr(0, part_size(rng));
    rest.remove_prefix(piece.size());
    calls.copy(part, line);
    // (CRs held before the part may all come out in it: the room is used again and again.)
    char out[64];
    for (auto left = piece; !left.empty();) {
      std::size_t read = 0, written = 0;
      EXPECT_EQ(calls.feed(part, left.data(), left.size(), &read, out, sizeof out, &written),
                QPCONV_OK);
      left.remove_prefix(read);
      apart.append(out, written);
    }
    calls.skip(line, piece.data(), piece.size());
  }
  char end[QPCONV_MIN_ROOM];
  std::size_t written = 0;
  calls.copy(part, line);
  EXPECT_EQ(calls.finish(part, end, sizeof end, &written), QPCONV_OK);
  return apart.append(end, written);
}

// The one-shot call into exactly the room the output takes, and one byte less.
template <class OneShot>
void expect_fits_exactly(OneShot one_shot, std::string_view input, const std::string& expected) {
  std::vector<char> out(expected.size());
  std::size_t size = out.size();
  ASSERT_EQ(one_shot(input.data(), input.size(), out.data(), &size), QPCONV_OK);
  EXPECT_EQ(std::string(out.data(), size), expected);
  if (expected.empty()) return;
  size = out.size() - 1;
  EXPECT_EQ(one_shot(input.data(), input.size(), out.data(), &size), QPCONV_E_ROOM);
  EXPECT_EQ(size, 0u);
}

TEST_F(Library, CEncodesAsCppInEveryModeHoweverSplit) {
  std::mt19937 rng(2047);
  std::string escape;
  for (const auto& mode : encoder_modes()) {
    const auto options = c_options(mode.options, escape);
    int status = QPCONV_OK;
    qpconv_encoder* encoder = qpconv_encoder_new(&options, &status);
    if (escape.find_first_not_of("!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                 "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~") != std::string::npos) {
      // C escapes only the characters '!' to '~'.
      EXPECT_EQ(encoder, nullptr) << mode.name;
      EXPECT_EQ(status, QPCONV_E_OPTIONS) << mode.name;
      continue;
    }
    ASSERT_NE(encoder, nullptr) << mode.name;
    ASSERT_EQ(status, QPCONV_OK);
    for (int n = 0; n < 60; ++n) {
      const auto input = random_text(rng, text_pieces);
      const auto expected = convert(qpconv::Encoder(mode.options), input);
      const auto trace = testing::Message() << mode.name << ": " << testing::PrintToString(input);
      ASSERT_EQ(qpconv::encode(input, mode.options), expected) << trace;
      ASSERT_GE(qpconv_encoded_max_length(input.size(), &options), expected.size()) << trace;
      expect_fits_exactly(
          [&](const char* in, std::size_t size, char* out, std::size_t* out_len) {
            return qpconv_encode(in, size, out, out_len, &options);
          },
          input, expected);
      qpconv_encoder_reset(encoder);
      ASSERT_EQ(stream(encoder, qpconv_encoder_feed, qpconv_encoder_finish, input, rng), expected)
          << trace;
    }
    qpconv_encoder_free(encoder);
  }
}

// Parts encoded apart, each by an encoder copied from one that skipped the parts before it (made
// with other options, which the copy replaces), one after another: what one encoder writes; the
// same where it skipped by plans.
TEST_F(Library, CEncodesPartsApartFromWhereASkipLeftAnEncoder) {
  std::mt19937 rng(2049);
  std::uniform_int_distribution<std::size_t> part_size(0, 700);
  std::string escape;
  for (const auto& mode : encoder_modes()) {
    const auto options = c_options(mode.options, escape);
    qpconv_encoder* line = qpconv_encoder_new(&options, nullptr);
    if (line == nullptr) continue;  // escaping what C cannot ask for, as above
    qpconv_encode_options other;
    qpconv_encode_options_init(&other);
    other.binary = !mode.options.binary;
    other.width = 10;
    qpconv_encoder* part = qpconv_encoder_new(&other, nullptr);
    ASSERT_NE(part, nullptr);
    for (int n = 0; n < 30; ++n) {
      const auto input = random_text(rng, text_pieces) + random_text(rng, text_pieces);
      for (const auto* calls : {&encoder_calls, &planned_calls}) {
        qpconv_encoder_reset(line);
        const auto apart = converted_in_parts(*calls, line, part, input, rng, part_size);
        ASSERT_EQ(apart, qpconv::encode(input, mode.options))
            << mode.name << (calls == &planned_calls ? ", planned" : "") << ": "
            << testing::PrintToString(input);
      }
    }
    qpconv_encoder_free(part);
    qpconv_encoder_free(line);
  }
}

// A skip with utf8 encodes, and is not planned: the plan is refused and left as it was.
TEST_F(Library, CRefusesToPlanAUtf8Skip) {
  qpconv_encode_options options;
  qpconv_encode_options_init(&options);
  options.utf8 = 1;
  qpconv_encoder* utf8 = qpconv_encoder_new(&options, nullptr);
  qpconv_encoder* plain = qpconv_encoder_new(nullptr, nullptr);
  qpconv_skip_plan* plan = qpconv_skip_plan_new();
  ASSERT_TRUE(utf8 != nullptr && plain != nullptr && plan != nullptr);
  const std::string text(72, 'a');
  ASSERT_EQ(qpconv_encoder_plan_skip(plain, text.data(), text.size(), plan), QPCONV_OK);
  EXPECT_EQ(qpconv_encoder_plan_skip(utf8, "b", 1, plan), QPCONV_E_OPTIONS);
  qpconv_encoder_skip_planned(plain, plan);
  std::vector<char> out(256);
  std::size_t read = 0, written = 0;
  ASSERT_EQ(qpconv_encoder_feed(plain, "zz", 2, &read, out.data(), out.size(), &written),
            QPCONV_OK);
  // The line of the 72 bytes skipped breaks after its 73rd character.
  EXPECT_EQ(std::string(out.data(), written), "z=\r\nz");
  qpconv_skip_plan_free(plan);
  qpconv_encoder_free(plain);
  qpconv_encoder_free(utf8);
}

TEST_F(Library, CDecodesAndTellsFaultsAsCppInEveryModeHoweverSplit) {
  std::mt19937 rng(2048);
  for (const auto& mode : decoder_modes) {
    Faults c_faults;
    const auto options = c_options(mode, c_faults);
    qpconv_decoder* decoder = qpconv_decoder_new(&options, nullptr);
    ASSERT_NE(decoder, nullptr);
    for (int n = 0; n < 60; ++n) {
      const auto input = random_text(rng, encoded_pieces);
      FaultList cpp_faults;
      const qpconv::DecodeOptions cpp_options{mode.line_end, mode.strict ? &cpp_faults : nullptr,
                                              mode.end_last_line};
      const auto expected = convert(qpconv::Decoder(cpp_options), input);
      const auto trace = testing::Message() << mode.name << ": " << testing::PrintToString(input);
      ASSERT_EQ(qpconv::decode(input, {mode.line_end, nullptr, mode.end_last_line}), expected)
          << trace;
      ASSERT_GE(qpconv_decoded_max_length(input.size(), &options), expected.size()) << trace;
      c_faults.clear();
      expect_fits_exactly(
          [&](const char* in, std::size_t size, char* out, std::size_t* out_len) {
            return qpconv_decode(in, size, out, out_len, &options);
          },
          input, expected);
      c_faults.clear();
      qpconv_decoder_reset(decoder);
      ASSERT_EQ(stream(decoder, qpconv_decoder_feed, qpconv_decoder_finish, input, rng), expected)
          << trace;
      ASSERT_EQ(c_faults, cpp_faults.found) << trace;
    }
    qpconv_decoder_free(decoder);
  }
}

// The same for the decoder: parts decoded apart by a decoder copied from one that skipped the
// parts before (made lenient and with other options, which the copy replaces with the fault
// function too) write what one decoder writes and tell the faults it tells, at its offsets.
TEST_F(Library, CDecodesPartsApartFromWhereASkipLeftADecoder) {
  std::mt19937 rng(2050);
  std::uniform_int_distribution<std::size_t> part_size(0, 300);
  for (const auto& mode : decoder_modes) {
    Faults c_faults;
    const auto options = c_options(mode, c_faults);
    qpconv_decoder* line = qpconv_decoder_new(&options, nullptr);
    qpconv_decode_options other;
    qpconv_decode_options_init(&other);
    other.line_end = mode.line_end == qpconv::LineEnd::lf ? QPCONV_CRLF : QPCONV_LF;
    other.end_last_line = !mode.end_last_line;
    qpconv_decoder* part = qpconv_decoder_new(&other, nullptr);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(part, nullptr);
    for (int n = 0; n < 60; ++n) {
      const auto input = random_text(rng, encoded_pieces) + std::string(300, ' ') + "=" +
                         random_text(rng, encoded_pieces);
      qpconv_decoder_reset(line);
      c_faults.clear();
      const auto apart = converted_in_parts(decoder_calls, line, part, input, rng, part_size);
      FaultList cpp_faults;
      const qpconv::DecodeOptions cpp_options{mode.line_end, mode.strict ? &cpp_faults : nullptr,
                                              mode.end_last_line};
      const auto trace = testing::Message() << mode.name << ": " << testing::PrintToString(input);
      ASSERT_EQ(apart, convert(qpconv::Decoder(cpp_options), input)) << trace;
      ASSERT_EQ(c_faults, cpp_faults.found) << trace;
    }
    // A copy tells its faults itself, with nothing of the decoder it was copied from.
    qpconv_decoder_reset(line);
    qpconv_decoder_copy(part, line);
    qpconv_decoder_free(line);
    c_faults.clear();
    char out[QPCONV_MIN_ROOM];
    std::size_t read = 0, written = 0;
    ASSERT_EQ(qpconv_decoder_feed(part, "=G", 2, &read, out, sizeof out, &written), QPCONV_OK);
    ASSERT_EQ(qpconv_decoder_finish(part, out, sizeof out, &written), QPCONV_OK);
    const Faults told = mode.strict ? Faults{{0, qpconv::Fault::bad_escape}} : Faults{};
    EXPECT_EQ(c_faults, told) << mode.name;
    qpconv_decoder_free(part);
  }
}

// Each fault at the offset of its first byte, in the input as fed across calls.
TEST_F(Library, StrictDecodingTellsFaultsWithTheirOffsets) {
  const struct {
    std::string input;
    Faults faults;
  } table[] = {
      {"ok=41 =e9\n", {{6, qpconv::Fault::lowercase_hex}}},
      {"a =G1\n=\nok", {{2, qpconv::Fault::bad_escape}}},
      {"tail \t\nnext", {{4, qpconv::Fault::trailing_blank}}},
      {"caf\xe9\r\n\x01", {{3, qpconv::Fault::bad_byte}, {6, qpconv::Fault::bad_byte}}},
      {std::string(77, 'a') + "\n" + std::string(76, 'b'), {{76, qpconv::Fault::long_line}}},
  };
  std::mt19937 rng(5);
  for (const auto& row : table) {
    Faults found;
    const auto options = c_options(DecoderMode{"strict", qpconv::LineEnd::lf, true}, found);
    std::vector<char> out(qpconv_decoded_max_length(row.input.size(), &options));
    std::size_t size = out.size();
    ASSERT_EQ(qpconv_decode(row.input.data(), row.input.size(), out.data(), &size, &options),
              QPCONV_OK);
    EXPECT_EQ(found, row.faults) << testing::PrintToString(row.input);
    found.clear();
    qpconv_decoder* decoder = qpconv_decoder_new(&options, nullptr);
    stream(decoder, qpconv_decoder_feed, qpconv_decoder_finish, row.input, rng);
    qpconv_decoder_free(decoder);
    EXPECT_EQ(found, row.faults) << testing::PrintToString(row.input) << ", streamed";
  }
}

TEST_F(Library, RefusesOptionsOutOfRange) {
  std::vector<std::pair<const char*, qpconv_encode_options>> encodings;
  const auto add = [&](const char* what, auto change) {
    qpconv_encode_options options;
    qpconv_encode_options_init(&options);
    change(options);
    encodings.emplace_back(what, options);
  };
  add("width 3", [](auto& o) { o.width = 3; });
  add("width 77", [](auto& o) { o.width = 77; });
  add("width 0", [](auto& o) { o.width = 0; });
  add("escaping a space", [](auto& o) { o.escape = "a b"; });
  add("escaping a tab", [](auto& o) { o.escape = "\t"; });
  add("escaping DEL", [](auto& o) { o.escape = "\x7f"; });
  add("escaping an 8-bit byte", [](auto& o) { o.escape = "\xe9"; });
  add("a line end that is none", [](auto& o) { set_line_end(o.line_end, 2); });
  add("a reserved word set", [](auto& o) { o.reserved[3] = &o; });
  for (const auto& [what, options] : encodings) {
    int status = QPCONV_OK;
    EXPECT_EQ(qpconv_encoder_new(&options, &status), nullptr) << what;
    EXPECT_EQ(status, QPCONV_E_OPTIONS) << what;
    EXPECT_EQ(qpconv_encoded_max_length(10, &options), 0u) << what;
    char out[64];
    std::size_t size = sizeof out;
    EXPECT_EQ(qpconv_encode("text", 4, out, &size, &options), QPCONV_E_OPTIONS) << what;
    EXPECT_EQ(size, 0u) << what;
  }
  qpconv_decode_options decoding;
  qpconv_decode_options_init(&decoding);
  set_line_end(decoding.line_end, -1);
  int status = QPCONV_OK;
  EXPECT_EQ(qpconv_decoder_new(&decoding, &status), nullptr);
  EXPECT_EQ(status, QPCONV_E_OPTIONS);
  char out[64];
  std::size_t size = sizeof out;
  EXPECT_EQ(qpconv_decode("text", 4, out, &size, &decoding), QPCONV_E_OPTIONS);
  qpconv_decode_options_init(&decoding);
  decoding.reserved[0] = &decoding;
  EXPECT_EQ(qpconv_decoded_max_length(10, &decoding), 0u);

  // The C++ options say what is wrong.
  for (const int width : {3, 77}) {
    try {
      qpconv::encode("text", {.width = width});
      ADD_FAILURE() << "width " << width << " taken";
    } catch (const qpconv::OptionsError& error) {
      EXPECT_EQ(error.what(), "width " + std::to_string(width) + " is not from 4 to 76");
    }
  }
  EXPECT_THROW(qpconv::Decoder({.line_end = static_cast<qpconv::LineEnd>(2)}),
               qpconv::OptionsError);
  qpconv::EncodeOptions later;
  later.reserved[1] = 1;
  EXPECT_THROW(qpconv::Encoder{later}, qpconv::OptionsError);
  EXPECT_THROW(qpconv::Decoder({.reserved = {1}}), qpconv::OptionsError);
  EXPECT_THROW(qpconv::decoded_max_length(1, {.line_end = static_cast<qpconv::LineEnd>(2)}),
               qpconv::OptionsError);
}

// The inputs of `size` bytes among which is the one whose encoding is the longest where UTF-8 is
// kept whole on lines of `width`: escapes and sequences by turns, so that lines break before
// sequences as early as they may (the line before a sequence as short as the sequence lets it
// be, or the sequence alone on a line).
std::vector<std::string> utf8_worst_inputs(std::size_t size, int width) {
  const std::string sequences[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
  std::vector<std::string> units = {sequences[1] + sequences[2]};
  for (const auto& sequence : sequences) {
    for (int escapes = 0; 3 * escapes < width; ++escapes) {
      units.push_back(std::string(static_cast<std::size_t>(escapes), '\xff') + sequence);
    }
  }
  std::vector<std::string> inputs;
  for (const auto& unit : units) {
    inputs.push_back(repeat(unit, size / unit.size() + 1).substr(0, size));
  }
  return inputs;
}

// Never too small, and at most a few percent over the worst input's output: all escapes for the
// encoder (or blanks in compact mode, which the line end escapes; keeping UTF-8 whole, lines that
// break before sequences), all line ends for the decoder.
TEST_F(Library, LargestOutputsAreNeverTooSmallAndNearTheWorst) {
  const std::size_t size = 20000;
  for (int width = qpconv::min_width; width <= qpconv::max_width; ++width) {
    const auto utf8_worst = utf8_worst_inputs(size, width);
    for (const auto line_end : {qpconv::LineEnd::crlf, qpconv::LineEnd::lf}) {
      for (const bool binary : {false, true}) {
        const qpconv::EncodeOptions options{.binary = binary, .width = width, .line_end = line_end};
        const auto largest = qpconv::encoded_max_length(size, options);
        const auto worst = qpconv::encode(std::string(size, '\xe9'), options).size();
        EXPECT_GE(largest, worst) << width;
        EXPECT_LE(static_cast<double>(largest), 1.01 * static_cast<double>(worst)) << width;
        auto utf8 = options;
        utf8.utf8 = true;
        const auto largest_utf8 = qpconv::encoded_max_length(size, utf8);
        std::size_t worst_utf8 = 0;
        for (const auto& input : utf8_worst) {
          worst_utf8 = std::max(worst_utf8, qpconv::encode(input, utf8).size());
        }
        EXPECT_GE(largest_utf8, worst_utf8) << width << ", UTF-8";
        EXPECT_LE(static_cast<double>(largest_utf8), 1.01 * static_cast<double>(worst_utf8))
            << width << ", UTF-8";
        for (const auto& input : {std::string(size, '\n'), std::string(size - 1, '\r') + "x",
                                  repeat(" \n", size / 2), repeat("\r\n", size / 2)}) {
          EXPECT_GE(largest, qpconv::encode(input, options).size()) << width;
        }
      }
    }
  }
  for (const auto line_end : {qpconv::LineEnd::crlf, qpconv::LineEnd::lf}) {
    const auto largest = qpconv::decoded_max_length(size, {line_end});
    const auto worst = qpconv::decode(std::string(size, '\n'), {line_end}).size();
    EXPECT_GE(largest, worst);
    EXPECT_LE(largest, worst + 2);
    EXPECT_GE(largest, qpconv::decode(std::string(size, 'a'), {line_end}).size());
  }
}

// A codec reset, or a copy, goes on as a fresh one would, or as the original does.
TEST_F(Library, ResetMakesACodecFreshAndACopyGoesOn) {
  const std::string text = "caf\xe9 \r\r" + std::string(100, 'x'), other = "next \n";
  qpconv::Encoder encoder({.compact = true});
  std::vector<char> out(1024);
  const auto step = encoder.feed(text, out);
  ASSERT_EQ(step.read, text.size());
  qpconv::Encoder copy = encoder;
  EXPECT_EQ(convert(copy, ""),
            convert(qpconv::Encoder({.compact = true}), text).substr(step.written));
  encoder.reset();
  EXPECT_EQ(convert(encoder, other), qpconv::encode(other, {.compact = true}));

  qpconv::Decoder decoder;
  decoder.feed(std::string_view("=4"), out);
  decoder.reset();
  EXPECT_EQ(convert(decoder, "1\n"), "1\n");
}

TEST_F(Library, NamesItsVersionKernelsAndStatuses) {
  EXPECT_STREQ(qpconv_version(), QPCONV_VERSION);
  EXPECT_STREQ(qpconv::version(), QPCONV_VERSION);
  EXPECT_STREQ(qpconv_kernel(0), qpconv::name(qpconv::encoder_path()));
  EXPECT_STREQ(qpconv_kernel(1), qpconv::name(qpconv::decoder_path()));
  const std::string statuses[] = {qpconv_strerror(QPCONV_OK), qpconv_strerror(QPCONV_E_OPTIONS),
                                  qpconv_strerror(QPCONV_E_ROOM), qpconv_strerror(QPCONV_E_MEMORY),
                                  qpconv_strerror(7)};
  for (std::size_t k = 0; k < std::size(statuses); ++k) {
    for (std::size_t other = 0; other < k; ++other) EXPECT_NE(statuses[k], statuses[other]);
  }
}

}  // namespace
