// Conversions on several workers against one codec fed everything: blocks cut at every kind of
// line end, any number of workers and any block sizes, failures, and the command's -j.

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codec_run.hpp"
#include "command_line/fault_messages.hpp"
#include "engine/output_turns.hpp"
#include "engine/parallel_transfer.hpp"
#include "engine/strict.hpp"
#include "engine/worker_threads.hpp"
#include "fake_files.hpp"
#include "program_run.hpp"
#include "qpconv/decoder.hpp"
#include "qpconv/encoder.hpp"
#include "qpconv/header.hpp"

namespace {

using console::BlockSizes;
using Step = console::Failure::Step;
using namespace std::literals;

// Converts `input` on `workers` with copies of `codec`, read in turn as from a pipe and at offsets
// as from a file, and expects what `codec` fed all of it writes.
template <class Codec>
void expect_as_one_codec(const Codec& codec, std::string_view input, unsigned workers,
                         BlockSizes sizes, std::size_t reads_of = 1000) {
  const auto expected = convert(codec, input);
  const auto expect_from = [&](auto reader, const char* read) {
    FakeWriter writer;
    ASSERT_EQ(console::parallel_transfer(codec, reader, writer, workers, sizes), std::nullopt);
    // (Where they part, rather than both outputs, which may be long.)
    const auto parted = std::mismatch(writer.written.begin(), writer.written.end(),
                                      expected.begin(), expected.end());
    EXPECT_TRUE(writer.written == expected)
        << "parted at byte " << parted.first - writer.written.begin() << " of " << expected.size()
        << ": " << workers << " workers, blocks of " << sizes.in << " bytes, output buffers of "
        << sizes.out << ", " << read << " in pieces of " << reads_of;
    // Read at offsets, the whole input is read through, as reads in turn leave it.
    if constexpr (requires { reader.read_through_bytes; }) {
      EXPECT_EQ(reader.read_through_bytes, input.size()) << workers << " workers";
    }
  };
  expect_from(FakeReader{input, reads_of}, "read in turn");
  expect_from(FakeFile{{input, reads_of}}, "read at offsets");
}

// The same with the codec's defaults.
template <class Codec>
void expect_as_one_codec(std::string_view input, unsigned workers, BlockSizes sizes,
                         std::size_t reads_of = 1000) {
  expect_as_one_codec(Codec{}, input, workers, sizes, reads_of);
}

// Text of the pieces that matter to the codecs, with lines of any length up to a few blocks.
std::string random_text(std::mt19937& rng, std::size_t size) {
  static const std::string_view pieces[] = {"\n",
                                            "\r\n",
                                            "\r",
                                            " ",
                                            "\t",
                                            " \t \n",
                                            "=",
                                            "=\n",
                                            "=\r\n",
                                            "= \n",
                                            "=4",
                                            "=41",
                                            "=e9",
                                            "a",
                                            "Quoted",
                                            "\xe9",
                                            std::string_view("\0", 1),
                                            "a word of forty bytes, give or take one"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::string text;
  while (text.size() < size) text += pieces[pick(rng)];
  return text;
}

// An input whose first block, `head`, ends just after an LF where a codec might still hold
// something; the next block's fresh codec must go on as the one codec does.
struct Boundary {
  const char* after;
  std::string head;
  std::string tail;
};

template <class Codec>
void expect_blocks_join(const Boundary& boundary) {
  SCOPED_TRACE(boundary.after);
  for (const unsigned workers : {2u, 3u, 8u}) {
    expect_as_one_codec<Codec>(boundary.head + boundary.tail, workers,
                               {boundary.head.size(), 2 * Codec::min_output});
  }
}

TEST(ParallelTransfer, DecodesBlocksCutAtEveryKindOfLineEnd) {
  const Boundary table[] = {
      {"a soft line break", "soft=\n", "ly joined\n"},
      {"a soft line break and blanks", "soft= \t\n", "ly\n"},
      {"a soft line break in CR LF", "soft=\r\n", "ly\r\n"},
      {"blanks that end a line", "text \t \n", " \t text\n"},
      {"blanks and CR LF", "text \r\n", "\r\n"},
      {"a long run of blanks", std::string("x").append(300, ' ') + "\n",
       std::string(300, '\t') + "y"},
      {"blanks that change more often than are held",
       std::string("x").append(repeat(" \t", 300)) + "\n", repeat("\t ", 300) + "\n"},
      {"an escape", "=E9\n", "=3D"},
      {"half an escape", "=E\n", "9\n"},
      {"a = that stands for itself", "a=b\n", "=\n"},
      {"an empty line", "\n", "\n\n"},
      {"the end of the input", "last\n", ""},
  };
  for (const auto& row : table) expect_blocks_join<qpconv::Decoder>(row);
}

TEST(ParallelTransfer, EncodesBlocksCutAtEveryKindOfLineEnd) {
  const Boundary table[] = {
      {"CR LF", "line\r\n", "next"},
      {"CRs before LF", "line\r\r\r\n", "\r\rnext\r"},
      {"a line brought to 73 characters by its last byte", std::string(73, 'a') + "\n",
       std::string(80, 'b')},
      {"a line of soft line breaks", std::string(150, '\xe9') + "\n", "\xe9"},
      {"blanks that end a line", "line \t\n", " \t"},
      {"an empty line", "\n", "\n"},
      {"the end of the input", "last\n", ""},
  };
  for (const auto& row : table) expect_blocks_join<qpconv::Encoder>(row);
}

// Blocks of a few bytes, many of them without an LF (a line longer than a block is one worker's),
// output buffers that fill up in the middle of a block, and reads of any size.
TEST(ParallelTransfer, ConvertsAnyTextAsOneCodecDoes) {
  std::mt19937 rng(16);
  std::uniform_int_distribution<std::size_t> block(1, 64), extra_room(0, 40), reads_of(1, 100);
  for (int round = 0; round < 25; ++round) {
    const auto text = random_text(rng, 3000);
    const auto encoded = convert<qpconv::Encoder>(text);
    for (unsigned workers = 1; workers <= 8; ++workers) {
      const BlockSizes sizes{block(rng), qpconv::Encoder::min_output + extra_room(rng)};
      const auto reads = reads_of(rng);
      expect_as_one_codec<qpconv::Encoder>(text, workers, sizes, reads);
      expect_as_one_codec<qpconv::Decoder>(encoded, workers, sizes, reads);
      expect_as_one_codec<qpconv::Decoder>(text, workers, sizes, reads);
    }
  }
}

// Lines that go on past blocks of realistic sizes, read and converted in turn a piece at a time,
// then lines again, whose ends fall anywhere in a piece (near its end or not): the workers take
// over where a piece's end holds an LF, and the output is still one codec's.
TEST(ParallelTransfer, ConvertsLinesThatGoOnPastTheirBlocksAsOneCodecDoes) {
  std::mt19937 rng(21);
  const auto lines_of = [&](std::size_t length, std::size_t count) {
    std::string lines;
    for (std::size_t k = 0; k < count; ++k) lines += random_text(rng, length) + "\n";
    return lines;
  };
  const auto one_line = [&](std::size_t length) {
    auto line = random_text(rng, length);
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
  };
  const struct {
    const char* what;
    std::string input;
  } table[] = {
      {"one line", one_line(300'000)},
      {"a long line, then short lines", one_line(200'000) + "\n" + lines_of(60, 3000)},
      {"lines of 5 KB, their ends mostly away from a piece's end", lines_of(5000, 60)},
      {"short lines, a long line, short lines",
       lines_of(70, 2000) + one_line(150'000) + "\n" + lines_of(70, 2000)},
      {"long lines one after another",
       one_line(100'000) + "\n" + one_line(90'000) + "\n" + one_line(70'000)},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    for (const unsigned workers : {2u, 8u}) {
      for (const BlockSizes sizes : {BlockSizes{64 << 10, 128 << 10}, {128 << 10, 256 << 10}}) {
        expect_as_one_codec<qpconv::Encoder>(row.input, workers, sizes, 3000);
        expect_as_one_codec<qpconv::Decoder>(row.input, workers, sizes, 3000);
      }
    }
  }
}

// Each block's codec is a copy of the one given, its options with it: every mode, the binary
// encodings too, whose blocks all end inside a line that the next goes on.
TEST(ParallelTransfer, ConvertsInEveryMode) {
  qpconv::ByteSet gateways;
  for (const char c : std::string_view("!\"#$@[\\]^`{|}~")) gateways.add(c);
  const qpconv::EncodeOptions encodings[] = {
      {.compact = true},
      {.width = 40},
      {.width = 4},
      {.escaped = gateways},
      {.compact = true, .line_end = qpconv::LineEnd::lf},
      {.binary = true},
      {.binary = true, .compact = true, .width = 7, .line_end = qpconv::LineEnd::lf},
  };
  const qpconv::DecodeOptions decodings[] = {{.line_end = qpconv::LineEnd::crlf}};
  std::mt19937 rng(8);
  const auto text = random_text(rng, 3000);
  for (const unsigned workers : {2u, 5u, 8u}) {
    for (const auto& options : encodings) {
      const qpconv::Encoder encoder(options);
      expect_as_one_codec(encoder, text, workers, {32, 24}, 7);
      for (const auto& decoding : decodings) {
        expect_as_one_codec(qpconv::Decoder(decoding), convert(encoder, text), workers, {32, 24},
                            7);
      }
    }
  }
}

// `input`, whose blocks end inside lines, on 1 to 8 workers as one `codec` converts it: blocks of
// realistic sizes, and its start in blocks of a few bytes and small output buffers.
template <class Codec>
void expect_blocks_inside_lines_as_one(const Codec& codec, const std::string& input,
                                       std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> small(1, 64), extra_room(0, 40);
  for (unsigned workers = 1; workers <= 8; ++workers) {
    expect_as_one_codec(codec, input, workers, {64 << 10, 256 << 10}, 5000);
    expect_as_one_codec(codec, input.substr(0, 3000), workers,
                        {small(rng), Codec::min_output + extra_room(rng)}, 100);
  }
}

// Blocks that end inside a line, each encoded from the state the pass over the blocks before it
// found: what one encoder fed everything writes, on 1 to 8 workers, for blocks of a few bytes and
// of realistic sizes, and whatever the block's end holds (CRs that may end the line, a blank
// before them, a line brought to its soft line break).
TEST(ParallelTransfer, EncodesBlocksThatEndInsideLinesAsOneEncoderDoes) {
  std::mt19937 rng(23);
  auto one_line = random_text(rng, 200'000);
  std::replace(one_line.begin(), one_line.end(), '\n', ' ');
  const struct {
    const char* what;
    qpconv::EncodeOptions options;
    std::string input;
  } table[] = {
      {"one line of text", {}, one_line},
      {"NUL bytes", {}, std::string(300'000, '\0')},
      {"CRs across blocks", {}, repeat(std::string(70'000, '\r') + "a", 4)},
      {"blanks and CRs across blocks",
       {.compact = true},
       repeat("a \r\r" + std::string(9000, ' '), 30)},
      {"a binary encoding", {.binary = true}, random_text(rng, 300'000)},
      {"a narrow binary encoding", {.binary = true, .width = 5}, random_text(rng, 100'000)},
      {"one line of UTF-8 kept whole, converted in turn",
       {.utf8 = true},
       repeat("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 ", 20'000)},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    expect_blocks_inside_lines_as_one(qpconv::Encoder(row.options), row.input, rng);
  }
}

// The same for the decoder, its pass finding what each block's end holds: a '=' or a '=' and a
// digit, white space in more runs than a decoder holds, a CR before the LF of the next block; in
// every mode. The input classes of bench/run, which have no LF.
TEST(ParallelTransfer, DecodesBlocksThatEndInsideLinesAsOneDecoderDoes) {
  std::mt19937 rng(24);
  auto one_line = random_text(rng, 200'000);
  std::replace(one_line.begin(), one_line.end(), '\n', ' ');
  std::string control_bytes, eight_bit, equals_then_white_space = "=";
  equals_then_white_space += repeat(" \t", 20'000);
  for (std::size_t k = 0; k < 200'000; ++k) {
    control_bytes += static_cast<char>(k % 32 == '\n' ? 1 : k % 32);
    eight_bit += static_cast<char>(0x80 + k % 128);
  }
  const struct {
    const char* what;
    qpconv::DecodeOptions options;
    std::string input;
  } table[] = {
      {"one line of text", {}, one_line},
      {"NUL bytes", {}, std::string(300'000, '\0')},
      {"control bytes", {}, control_bytes},
      {"8-bit bytes", {.line_end = qpconv::LineEnd::crlf}, eight_bit},
      {"equals signs", {}, std::string(200'000, '=')},
      {"escapes", {}, repeat("=E9", 70'000)},
      {"blanks then a byte", {}, repeat(std::string(9000, ' ') + "a", 30)},
      {"white space in more runs than held, after a '='",
       {.end_last_line = false},
       repeat(equals_then_white_space + "b", 6)},
      {"soft line breaks and CR LF across blocks",
       {.line_end = qpconv::LineEnd::crlf},
       repeat(std::string(70'000, 'x') + "=\r\n", 4)},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    expect_blocks_inside_lines_as_one(qpconv::Decoder(row.options), row.input, rng);
  }
}

TEST(ParallelTransfer, ConvertsAnEmptyInput) {
  expect_as_one_codec<qpconv::Encoder>("", 4, {16, 16});
  expect_as_one_codec<qpconv::Decoder>("", 4, {16, 16});
}

// A failure ends the run with the errno of the failing call, on whichever thread it was; what was
// written before it is a start of the whole output, in order.
TEST(ParallelTransfer, ReportsAReadErrorWithItsReason) {
  std::mt19937 rng(3);
  const auto text = random_text(rng, 5000);
  const auto whole = convert<qpconv::Encoder>(text);
  const auto expect_failure = [&](auto reader, unsigned workers) {
    FakeWriter writer;
    EXPECT_EQ(console::parallel_transfer(qpconv::Encoder{}, reader, writer, workers, {64, 64}),
              failed(Step::reading, EIO));
    EXPECT_TRUE(whole.starts_with(writer.written)) << workers << " workers";
  };
  for (const unsigned workers : {2u, 4u, 8u}) {
    expect_failure(FakeReader{text, 100, true}, workers);
    expect_failure(FakeFile{{text, 100}, 2500}, workers);
  }
}

// A read that fails in any block, on any worker, from a pipe or a file: the run ends with it,
// and what was written is a start of the whole output.
TEST(ParallelTransfer, EndsAtAReadErrorInAnyBlock) {
  std::mt19937 rng(22);
  const auto text = random_text(rng, 20'000);
  const auto whole = convert<qpconv::Encoder>(text);
  for (std::size_t fails_at = 0; fails_at <= text.size(); fails_at += 997) {
    for (const unsigned workers : {3u, 8u}) {
      for (auto run = 0; run < 2; ++run) {
        FakeWriter writer;
        FakeReader pipe{std::string_view(text).substr(0, fails_at), 300, true};
        FakeFile file{{text, 300}, fails_at};
        const auto failure =
            run == 0
                ? console::parallel_transfer(qpconv::Encoder{}, pipe, writer, workers, {256, 512})
                : console::parallel_transfer(qpconv::Encoder{}, file, writer, workers, {256, 512});
        EXPECT_EQ(failure, failed(Step::reading, EIO))
            << "failing at " << fails_at << ", " << workers << " workers";
        EXPECT_TRUE(whole.starts_with(writer.written))
            << "failing at " << fails_at << ", " << workers << " workers";
      }
    }
  }
}

TEST(ParallelTransfer, ReportsAWriteErrorWithItsReason) {
  std::mt19937 rng(4);
  const auto text = random_text(rng, 5000);
  const auto whole = convert<qpconv::Encoder>(text);
  for (const std::size_t room : {std::size_t{0}, std::size_t{1000}, whole.size() - 1}) {
    for (const unsigned workers : {2u, 4u, 8u}) {
      FakeReader reader{text, 100};
      FakeWriter writer{"", room};
      EXPECT_EQ(console::parallel_transfer(qpconv::Encoder{}, reader, writer, workers, {64, 64}),
                failed(Step::writing, ENOSPC));
      EXPECT_TRUE(whole.starts_with(writer.written)) << workers << " workers, room " << room;
    }
  }
}

TEST(ParallelTransfer, TellsTheBytesReadAsTheyGrow) {
  std::mt19937 rng(5);
  const auto text = random_text(rng, 5000);
  FakeReader reader{text, 50};
  FakeWriter writer;
  std::vector<std::uint64_t> told;
  const auto watch = [&](std::uint64_t read) { told.push_back(read); };
  ASSERT_EQ(console::parallel_transfer(qpconv::Encoder{}, reader, writer, 4, {64, 64}, watch),
            std::nullopt);
  EXPECT_TRUE(std::adjacent_find(told.begin(), told.end(), std::greater_equal<>()) == told.end());
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), text.size());
}

// The output's turns on their own: blocks handed in out of order, by the test itself.
class ParallelTurns : public testing::Test {
 protected:
  // A worker's codec, which only tells when its output is written.
  struct TellingCodec final : console::WorkerCodec {
    TellingCodec(std::vector<int>& told_to, int of_block)
        : WorkerCodec(1, true, false), told(told_to), block(of_block) {}
    std::unique_ptr<WorkerCodec> copy() const override {
      return std::make_unique<TellingCodec>(told, block);
    }
    void start(const WorkerCodec*) override {}
    void plan_pass(std::span<const char>) override {}
    void pass(const WorkerCodec&) override {}
    qpconv::Advance feed(std::span<const char>, std::span<char>) override { return {}; }
    std::size_t finish(std::span<char>) override { return 0; }
    void output_written() override { told.push_back(block); }

    std::vector<int>& told;
    int block;
  };

  TellingCodec& codec(int block) {
    return *codecs.emplace_back(std::make_unique<TellingCodec>(told, block));
  }
  bool hand_in(std::uint64_t ticket, std::string_view bytes) {
    return turns.hand_in(ticket, bytes, codec(static_cast<int>(ticket)));
  }

  FakeReader reader{""};
  FakeWriter writer;
  console::Unwatched unwatched;
  console::RunFilesOf<FakeReader, FakeWriter, console::Unwatched> files{reader, writer, unwatched};
  console::OutputTurns turns{4, files};
  std::vector<int> told;
  std::vector<std::unique_ptr<TellingCodec>> codecs;
};

// A block handed in before its turn waits; the one whose turn comes writes it, and every block
// after it already handed in, up to the first that is not, and tells their codecs in order.
TEST_F(ParallelTurns, AreWrittenInOrderByTheWorkerWhoseTurnComes) {
  ASSERT_TRUE(hand_in(2, "c"));
  ASSERT_TRUE(hand_in(1, "b"));
  ASSERT_TRUE(hand_in(4, "e"));  // block 3 is still being converted
  EXPECT_EQ(writer.written, "");
  ASSERT_TRUE(hand_in(0, "a"));
  EXPECT_EQ(writer.written, "abc");
  EXPECT_TRUE(turns.wait_written(1));
  EXPECT_TRUE(turns.wait_written(2));
  ASSERT_TRUE(hand_in(3, "d"));
  EXPECT_EQ(writer.written, "abcde");
  EXPECT_TRUE(turns.wait_written(4));
  EXPECT_EQ(told, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(turns.failure(), std::nullopt);
}

// A block whose output outgrows its buffer writes a part of it once its turn comes, waking then;
// it holds the turn until handed in, and writes the blocks handed in after it.
TEST_F(ParallelTurns, WakeTheWorkerThatWaitsToWriteAPart) {
  std::thread second([&] {
    EXPECT_TRUE(turns.write_in_turn(1, "part "sv));
    EXPECT_TRUE(turns.write_in_turn(1, "of the second, "sv));
    EXPECT_TRUE(turns.hand_in(1, "its rest; "sv, codec(1)));
  });
  ASSERT_TRUE(hand_in(2, "third"));
  ASSERT_TRUE(hand_in(0, "first, "));
  second.join();
  EXPECT_TRUE(turns.wait_written(2));
  EXPECT_EQ(writer.written, "first, part of the second, its rest; third");
  EXPECT_EQ(told, (std::vector<int>{0, 1, 2}));
}

// A failed write ends the turns: nothing after it is written or told, and every worker waiting,
// for its turn or for its output, is let go with the run failed.
TEST_F(ParallelTurns, EndAtTheFirstFailure) {
  writer.room = 2;
  ASSERT_TRUE(hand_in(1, "b!"));
  ASSERT_TRUE(hand_in(2, "c"));
  std::thread waiting([&] { EXPECT_FALSE(turns.write_in_turn(3, "d"sv)); });
  EXPECT_FALSE(hand_in(0, "a"));
  EXPECT_FALSE(turns.wait_written(1));
  EXPECT_FALSE(turns.wait_written(2));
  waiting.join();
  EXPECT_EQ(writer.written, "a");
  EXPECT_EQ(told, (std::vector<int>{0}));
  EXPECT_EQ(turns.failure(), failed(Step::writing, ENOSPC));
  EXPECT_FALSE(hand_in(3, "d"));
}

// A failure elsewhere (a read) lets go the workers that wait, keeping its own reason.
TEST_F(ParallelTurns, LetGoTheWaitingWorkersWhenTheRunFails) {
  ASSERT_TRUE(hand_in(1, "b"));
  std::thread waiting_for_turn([&] { EXPECT_FALSE(turns.write_in_turn(2, "c"sv)); });
  std::thread waiting_for_output([&] { EXPECT_FALSE(turns.wait_written(1)); });
  turns.fail(failed(Step::reading, EIO));
  turns.fail(failed(Step::writing, ENOSPC));
  waiting_for_turn.join();
  waiting_for_output.join();
  EXPECT_EQ(turns.failure(), failed(Step::reading, EIO));
  EXPECT_EQ(writer.written, "");
  EXPECT_TRUE(told.empty());
}

// Every encoding runs on the workers, a binary one too, whose lines go on across its LFs: the
// pass finds where each block leaves the encoder. Keeping UTF-8 whole, the pass encodes, no
// faster than one worker: a binary encoding then runs on one, and the lines of a text encoding
// that go on past a block on one at a time. A header decoding, which may join lines and has no
// such pass, runs on one.
TEST(ParallelWorkers, TakeEveryCodecThatConvertsBlocksApart) {
  EXPECT_TRUE(console::converts_blocks_apart(qpconv::Encoder({.binary = true})));
  EXPECT_TRUE(console::converts_blocks_apart(qpconv::Encoder()));
  EXPECT_TRUE(console::converts_blocks_apart(qpconv::Encoder({.utf8 = true})));
  EXPECT_FALSE(console::converts_blocks_apart(qpconv::Encoder({.binary = true, .utf8 = true})));
  EXPECT_TRUE(console::passes_over_lines(qpconv::Encoder()));
  EXPECT_FALSE(console::passes_over_lines(qpconv::Encoder({.utf8 = true})));
  EXPECT_TRUE(console::converts_blocks_apart(qpconv::Decoder()));
  EXPECT_TRUE(console::converts_blocks_apart(qpconv::HeaderEncoder()));
  EXPECT_FALSE(console::converts_blocks_apart(qpconv::HeaderDecoder()));
}

TEST(ParallelWorkers, StayWithinTheirMemoryHoweverMany) {
  for (unsigned workers = 1; workers <= console::most_workers; ++workers) {
    const auto sizes = console::block_sizes(workers);
    EXPECT_LE(workers * (sizes.in + sizes.out), console::workers_memory) << workers;
    EXPECT_GE(sizes.in, std::size_t{128} << 10) << workers;
    EXPECT_LE(sizes.in, std::size_t{1} << 20) << workers;
  }
}

// An output that grows more than twice, as the narrowest widths' does, gets buffers as many times
// the block, the blocks smaller to stay within the memory, down to 64 KiB.
TEST(ParallelWorkers, GetOutputBuffersForTheGrowthOfTheirOutput) {
  constexpr std::size_t smallest = std::size_t{64} << 10;
  for (const unsigned growth : {2u, 3u, 5u, 8u}) {
    for (unsigned workers = 1; workers <= console::most_workers; ++workers) {
      const auto sizes = console::block_sizes(workers, growth);
      EXPECT_EQ(sizes.out, growth * sizes.in) << workers << " workers, growth " << growth;
      EXPECT_GE(sizes.in, smallest);
      if (sizes.in > smallest) {
        EXPECT_LE(workers * (sizes.in + sizes.out), console::workers_memory)
            << workers << " workers, growth " << growth;
      }
    }
  }
}

// The process's threads run each job once on every thread it asks for, the threads started for
// it as those parked since an earlier one, however many the jobs before took.
TEST(ParallelWorkers, RunEachJobOnTheThreadsItAsksFor) {
  auto& threads = console::WorkerThreads::of_process();
  for (const unsigned count : {3u, 1u, 6u, 2u, 6u}) {
    std::vector<std::atomic<int>> runs(count);
    ASSERT_EQ(threads.start(count, [&](unsigned k) { ++runs[k]; }), count);
    threads.wait();
    for (unsigned k = 0; k < count; ++k) EXPECT_EQ(runs[k], 1) << k << " of " << count;
  }
}

// The calling thread is allowed one processor, as `taskset -c` would allow the program.
TEST(ParallelWorkers, AreNoMoreByDefaultThanTheProcessorsAllowed) {
  cpu_set_t before, one;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const auto usable = console::usable_processors();
  const auto workers = console::default_workers(std::uint64_t{1} << 30);
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(usable, 1u);
  EXPECT_EQ(workers, 1u);
  EXPECT_EQ(console::usable_processors(), static_cast<unsigned>(CPU_COUNT(&before)));
}

TEST(ParallelWorkers, AreOneForAnInputTooSmallToGainOrOfUnknownSize) {
  EXPECT_EQ(console::default_workers(0), 1u);
  EXPECT_EQ(console::default_workers(std::uint64_t{1} << 20), 1u);
  if (console::usable_processors() > 1) {
    EXPECT_GT(console::default_workers(std::uint64_t{1} << 30), 1u);
  }
}

// What a strict decoding told of `input` on `workers`, and its output; on one worker it is the
// plain transfer of one decoder fed everything.
std::string strict_outcome(std::string_view input, unsigned workers, BlockSizes sizes,
                           std::size_t reads_of) {
  console::FaultReport report;
  const console::StrictDecoder decoder({}, report);
  FakeFile file{{input, reads_of}};
  FakeWriter writer;
  if (workers == 1) {
    auto one = decoder;
    EXPECT_EQ(console::transfer(one, file, writer), std::nullopt);
  } else {
    EXPECT_EQ(console::parallel_transfer(decoder, file, writer, workers, sizes), std::nullopt);
  }
  std::ostringstream told;
  console::tell_faults(report, "in.qp", told);
  return told.str() + "output: " + writer.written;
}

// Each block's decoder tells its faults once the blocks before have told theirs: the file's
// lines, the first hundred faults and the count of the rest, as one decoder tells them.
TEST(ParallelTransfer, TellsAStrictDecodingsFaultsInTheOrderOfTheInput) {
  std::mt19937 rng(17);
  const auto dense = random_text(rng, 3000);  // faults on most lines
  auto sparse = convert<qpconv::Encoder>(random_text(rng, 3000));
  for (const char* fault : {"=e9", "\xe9", " \n", "=Z"})
    sparse.insert(rng() % sparse.size(), fault);
  for (const auto& [input, told] : {std::pair{dense, "more faults"}, std::pair{sparse, "in.qp:"}}) {
    const auto one = strict_outcome(input, 1, {}, 1000);
    ASSERT_NE(one.find(told), std::string::npos) << one;
    for (const unsigned workers : {2u, 5u, 8u}) {
      for (const std::size_t block : {40u, 300u}) {
        EXPECT_EQ(strict_outcome(input, workers, {block, 64}, 7), one)
            << workers << " workers, blocks of " << block;
      }
    }
  }
}

// The program itself: a file of several blocks, from a file and from a pipe.
class ParallelCommand : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    std::mt19937 rng(6);
    text = random_text(rng, 5 << 19);
    encoded = convert<qpconv::Encoder>(text);
    write_file(dir / "big.txt", text);
    write_file(dir / "big.qp", encoded);
  }

  std::string text;
  std::string encoded;
};

TEST_F(ParallelCommand, ConvertsAsOneWorkerDoes) {
  const std::string decoded = convert<qpconv::Decoder>(encoded);
  const std::string binary = convert(qpconv::Encoder({.binary = true}), text);
  auto line = text;
  std::replace(line.begin(), line.end(), '\n', ' ');
  write_file(dir / "line.txt", line);
  const std::string encoded_line = convert<qpconv::Encoder>(line);
  for (const char* jobs : {"-j1", "-j2", "-j3", "-j4", "-j8"}) {
    const struct {
      std::string command;
      std::string expected;
    } table[] = {
        {"exec \"$0\" -e $1 big.txt out", encoded},
        {"exec \"$0\" -d $1 big.qp out", decoded},
        {"cat big.txt | exec \"$0\" -e $1 - out", encoded},
        {"cat big.qp | exec \"$0\" -d $1 - out", decoded},
        {"exec \"$0\" -e -b $1 big.txt out", binary},
        {"cat big.txt | exec \"$0\" -e -b $1 - out", binary},
        {"exec \"$0\" -e $1 line.txt out", encoded_line},
    };
    for (const auto& row : table) {
      const auto outcome = run("", {"sh", "-c", row.command, QPCONV, jobs});
      EXPECT_EQ(outcome.errors, "") << row.command << ' ' << jobs;
      EXPECT_EQ(outcome.status, 0);
      EXPECT_TRUE(read_file(dir / "out") == row.expected) << row.command << ' ' << jobs;
    }
  }
}

// Faults in several blocks of a file: told in the order of the input, with the lines of the whole
// file, as one worker tells them, from a file and from a pipe.
TEST_F(ParallelCommand, TellsTheFaultsOfAStrictDecodingAsOneWorkerDoes) {
  auto faulty = encoded;
  std::mt19937 rng(9);
  for (int k = 0; k < 40; ++k) faulty.insert(rng() % faulty.size(), k % 2 ? "=e9" : " \r\n");
  write_file(dir / "faulty.qp", faulty);
  for (const char* command : {"exec \"$0\" -d --strict $1 faulty.qp out",
                              "cat faulty.qp | exec \"$0\" -d --strict $1 - out"}) {
    const auto one = run("", {"sh", "-c", command, QPCONV, "-j1"});
    ASSERT_EQ(one.status, 1);
    ASSERT_NE(one.errors.find(":1: "), std::string::npos) << one.errors;
    const auto decoded = read_file(dir / "out");
    for (const char* jobs : {"-j2", "-j4", "-j8"}) {
      const auto outcome = run("", {"sh", "-c", command, QPCONV, jobs});
      EXPECT_EQ(outcome.errors, one.errors) << command << ' ' << jobs;
      EXPECT_EQ(outcome.status, 1);
      EXPECT_TRUE(read_file(dir / "out") == decoded) << command << ' ' << jobs;
    }
  }
}

// A file large enough for the default to be several workers, where the processors allow.
TEST_F(ParallelCommand, TheMenuConvertsALargeFileOnTheDefaultWorkers) {
  std::mt19937 rng(7);
  const auto large = random_text(rng, 9 << 20);
  write_file(dir / "large.txt", large);
  expect_session("1 large.txt large.qp 2 large.qp back.txt 0", session({success, success}));
  const auto encoded_large = convert<qpconv::Encoder>(large);
  EXPECT_TRUE(read_file(dir / "large.qp") == encoded_large);
  EXPECT_TRUE(read_file(dir / "back.txt") == convert<qpconv::Decoder>(encoded_large));
}

TEST_F(ParallelCommand, TakesTheNumberOfJobsInEveryForm) {
  for (const auto& jobs :
       {std::vector<std::string>{"-j", "3"}, {"-j3"}, {"--jobs", "3"}, {"--jobs=3"}}) {
    std::vector<std::string> command = {QPCONV, "-e"};
    command.insert(command.end(), jobs.begin(), jobs.end());
    command.insert(command.end(), {"big.txt", "out"});
    const auto outcome = run("", command);
    EXPECT_EQ(outcome.status, 0) << testing::PrintToString(jobs);
    EXPECT_TRUE(read_file(dir / "out") == encoded) << testing::PrintToString(jobs);
  }
}

// The failing read or write is on a worker's thread; its reason is told all the same, and the
// output is not put in place.
// A file named is read at offsets, and so is standard input from a file, from where it stands.
TEST_F(ParallelCommand, TellsAReadErrorOnAWorker) {
  for (const auto& [command, name] :
       {std::pair{"exec \"$0\" -e -j4 big.txt out", "big.txt"},
        std::pair{"exec \"$0\" -e -j4 - out < big.txt", "standard input"}}) {
    const auto outcome =
        run("", {"env", "LD_PRELOAD=" FAILING_READS, "ASAN_OPTIONS=verify_asan_link_order=0",
                 "QPCONV_FAILING_INPUT=" + (dir / "big.txt").string(),
                 "QPCONV_FAILING_AFTER=1500000", "sh", "-c", command, QPCONV});
    // (Under an emulator, the host's loader may first say it cannot preload the library.)
    EXPECT_TRUE(outcome.errors.ends_with("qpconv: " + std::string(name) + ": Input/output error\n"))
        << outcome.errors;
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"big.qp", "big.txt"}));
  }
}

// Standard input from a file is read at offsets too, from where it stands, and left where reads
// in turn would have left it: past what the run read, for whoever reads it on.
TEST_F(ParallelCommand, ReadsStandardInputFromWhereItStands) {
  const auto outcome =
      run("", {"sh", "-c",
               "{ dd bs=1000 count=1 of=/dev/null 2>/dev/null; \"$0\" -e -j4 - out; cat > rest; } "
               "< big.txt",
               QPCONV});
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_TRUE(read_file(dir / "out") == convert<qpconv::Encoder>(text.substr(1000)));
  EXPECT_EQ(read_file(dir / "rest"), "");
}

// Where the system refuses the workers' memory, one thread converts the file all the same.
TEST_F(ParallelCommand, ConvertsOnOneThreadWhereTheWorkersGetNoMemory) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer maps its own memory through the mmap refused";
#endif
  const auto refusals = dir / "refusals";
  for (const char* command :
       {"exec \"$0\" -e -j4 big.txt out", "exec \"$0\" -e -j4 - out < big.txt"}) {
    fs::remove(refusals);
    const auto outcome =
        run("", {"env", "LD_PRELOAD=" REFUSED_MAPPING, "ASAN_OPTIONS=verify_asan_link_order=0",
                 "QPCONV_REFUSED_MAPPING=1048576", "QPCONV_REFUSALS=" + refusals.string(), "sh",
                 "-c", command, QPCONV});
    EXPECT_EQ(outcome.status, 0) << command << ": " << outcome.errors;
    EXPECT_TRUE(read_file(dir / "out") == encoded) << command;
    EXPECT_TRUE(fs::exists(refusals)) << command << ": no mapping was refused";
  }
}

TEST_F(ParallelCommand, TellsAWriteErrorOnAWorker) {
  // Files of at most 1000 KiB: the write that goes past it fails (EFBIG) as on a full disk.
  const auto outcome =
      run("", {"sh", "-c", "ulimit -f 2000; trap '' XFSZ; exec \"$0\" -e -j4 big.txt out", QPCONV});
  EXPECT_EQ(outcome.errors, "qpconv: out: File too large\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"big.qp", "big.txt"}));
}

}  // namespace
