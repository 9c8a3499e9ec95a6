// The run frame's block loop and writer, driven through fakes of the file system.

#include "console/transfer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>

#include "codec/decoder.hpp"
#include "codec/encoder.hpp"
#include "codec_run.hpp"
#include "console/files.hpp"

namespace {

// Gives `content` in pieces of `piece` bytes, then fails if `fail` is set, else ends.
struct FakeReader {
  std::string_view content;
  std::size_t piece = 1000;
  bool fail = false;

  std::optional<std::size_t> read(std::span<char> into) {
    if (content.empty() && fail) return std::nullopt;
    const auto n = std::min({piece, into.size(), content.size()});
    std::copy_n(content.data(), n, into.data());
    content.remove_prefix(n);
    return n;
  }
};

// Keeps what is written; refuses every write once `room` bytes are taken.
struct FakeWriter {
  std::string written;
  std::size_t room = std::string::npos;

  bool write_all(std::span<const char> bytes) {
    if (written.size() + bytes.size() > room) return false;
    written.append(bytes.data(), bytes.size());
    return true;
  }
};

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
    codec::Encoder encoder;
    FakeReader reader{text, piece};
    FakeWriter writer;
    ASSERT_EQ(console::transfer(encoder, reader, writer), console::Transfer::done);
    EXPECT_EQ(writer.written, convert<codec::Encoder>(text)) << "pieces of " << piece;

    codec::Decoder decoder;
    FakeReader encoded{writer.written, piece};
    FakeWriter decoded;
    ASSERT_EQ(console::transfer(decoder, encoded, decoded), console::Transfer::done);
    EXPECT_EQ(decoded.written, convert<codec::Decoder>(writer.written));
  }
}

TEST(Transfer, ReportsAReadErrorAfterData) {
  codec::Decoder decoder;
  FakeReader reader{"some=\nlines\n", 4, true};
  FakeWriter writer;
  EXPECT_EQ(console::transfer(decoder, reader, writer), console::Transfer::read_failed);
}

TEST(Transfer, ReportsAWriteError) {
  const auto text = random_bytes(console::out_block);
  for (const std::size_t room : {std::size_t{0}, std::size_t{1000}}) {
    codec::Encoder encoder;
    FakeReader reader{text};
    FakeWriter writer{"", room};
    EXPECT_EQ(console::transfer(encoder, reader, writer), console::Transfer::write_failed)
        << "room for " << room;
  }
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

}  // namespace
