// The run frame's block loop and writer, driven through fakes of the file system.

#include "engine/transfer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "codec_run.hpp"
#include "fake_files.hpp"
#include "files/system.hpp"
#include "qpconv/decoder.hpp"
#include "qpconv/encoder.hpp"

namespace {

std::string random_bytes(std::size_t size) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(byte(rng));
  return bytes;
}

TEST(Transfer, PassesAFileLargerThanItsBlocksThroughTheCodec) {
  const auto text = random_bytes(3 * console::out_block + 17);
  for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{4093}}) {
    qpconv::Encoder encoder;
    FakeReader reader{text, piece};
    FakeWriter writer;
    ASSERT_EQ(console::transfer(encoder, reader, writer), std::nullopt);
    EXPECT_EQ(writer.written, convert<qpconv::Encoder>(text)) << "pieces of " << piece;

    qpconv::Decoder decoder;
    FakeReader encoded{writer.written, piece};
    FakeWriter decoded;
    ASSERT_EQ(console::transfer(decoder, encoded, decoded), std::nullopt);
    EXPECT_EQ(decoded.written, convert<qpconv::Decoder>(writer.written));
  }
}

using Step = console::Failure::Step;

TEST(Transfer, ReportsAReadErrorAfterData) {
  qpconv::Decoder decoder;
  FakeReader reader{"some=\nlines\n", 4, true};
  FakeWriter writer;
  EXPECT_EQ(console::transfer(decoder, reader, writer), failed(Step::reading, EIO));
}

TEST(Transfer, ReportsAWriteError) {
  const auto text = random_bytes(console::out_block);
  for (const std::size_t room : {std::size_t{0}, std::size_t{1000}}) {
    qpconv::Encoder encoder;
    FakeReader reader{text};
    FakeWriter writer{"", room};
    EXPECT_EQ(console::transfer(encoder, reader, writer), failed(Step::writing, ENOSPC))
        << "room for " << room;
  }
}

// Inputs whose encoding ends at every distance from the end of the output block, the last byte
// bringing a soft line break: the line end after it must still find room.
TEST(Transfer, MakesRoomForTheLastLineEnd) {
  // Lines of literals fill 76 bytes of output for every 73 bytes of input.
  const std::size_t block_of_literals = console::out_block * 73 / 76;
  for (std::size_t size = block_of_literals - 120; size < block_of_literals - 40; ++size) {
    const std::string text = std::string(size, 'a') + "\n" + std::string(26, '\xe9');
    qpconv::Encoder encoder;
    FakeReader reader{text};
    FakeWriter writer;
    ASSERT_EQ(console::transfer(encoder, reader, writer), std::nullopt);
    ASSERT_EQ(writer.written, convert<qpconv::Encoder>(text)) << size << " bytes";
  }
}

// The output is committed by the caller, once the transfer is done.
TEST(Transfer, LeavesTheOutputOpen) {
  qpconv::Encoder encoder;
  FakeReader reader{"text\n"};
  FakeWriter writer;
  ASSERT_EQ(console::transfer(encoder, reader, writer), std::nullopt);
  EXPECT_EQ(writer.written, "text\r\n");
  EXPECT_FALSE(writer.closed);
}

TEST(ReadRetrying, RetriesAnInterruptedRead) {
  int calls = 0;
  char into[8];
  const auto got = console::read_retrying(into, [&](std::span<char> rest) -> ssize_t {
    if (++calls < 3) {
      errno = EINTR;
      return -1;
    }
    rest[0] = 'x';
    return 1;
  });
  EXPECT_EQ(got, std::optional<std::size_t>(1));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(console::read_retrying(into,
                                   [](std::span<char>) -> ssize_t {
                                     errno = EIO;
                                     return -1;
                                   }),
            std::nullopt);
}

TEST(WriteFully, RetriesShortAndInterruptedWrites) {
  const std::string bytes = "one byte at a time";
  std::string delivered;
  int calls = 0;
  const bool written = console::write_fully(bytes, [&](std::span<const char> rest) -> ssize_t {
    if (++calls % 3 == 0) {
      errno = EINTR;
      return -1;
    }
    delivered.push_back(rest.front());
    return 1;
  });
  EXPECT_TRUE(written);
  EXPECT_EQ(delivered, bytes);
}

TEST(WriteFully, StopsAtAWriteError) {
  int calls = 0;
  const bool written = console::write_fully("abc", [&](std::span<const char>) -> ssize_t {
    ++calls;
    errno = ENOSPC;
    return -1;
  });
  EXPECT_FALSE(written);
  EXPECT_EQ(calls, 1);
}

// A file that takes no bytes (write returns 0) is a failure, not a reason to try forever, and a
// reason of its own: the file is full, whatever an earlier call left in errno.
TEST(WriteFully, StopsAtAWriteThatTakesNothing) {
  int calls = 0;
  errno = EAGAIN;
  const bool written = console::write_fully("abc", [&](std::span<const char> rest) -> ssize_t {
    return ++calls == 1 ? 0 : static_cast<ssize_t>(rest.size());
  });
  EXPECT_FALSE(written);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(calls, 1);
}

}  // namespace
