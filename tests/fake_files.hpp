#pragma once

// Fakes of the input and output files, for the transfers' block loops.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/failure.hpp"

// What a fake gives when it fails: a failure at `step`, for the reason `error`, of a file without
// a name.
inline console::Failure failed(console::Failure::Step step, int error) {
  return {step, console::Failure::Kind::system, error, std::nullopt};
}

// Gives `content` in pieces of `piece` bytes, then fails (EIO) if `fail` is set, else ends.
struct FakeReader {
  std::string_view content;
  std::size_t piece = 1000;
  bool fail = false;

  console::Result<std::size_t> read(std::span<char> into) {
    if (content.empty() && fail) return failed(console::Failure::Step::reading, EIO);
    const auto n = std::min({piece, into.size(), content.size()});
    std::copy_n(content.data(), n, into.data());
    content.remove_prefix(n);
    return n;
  }
};

// Keeps what is written; refuses (ENOSPC) every write once `room` bytes are taken.
struct FakeWriter {
  std::string written;
  std::size_t room = std::string::npos;
  bool closed = false;

  std::optional<console::Failure> write_all(std::span<const char> bytes) {
    if (closed || written.size() + bytes.size() > room) {
      return failed(console::Failure::Step::writing, ENOSPC);
    }
    written.append(bytes.data(), bytes.size());
    return std::nullopt;
  }
  bool close() {
    closed = true;
    return true;
  }
};

// The same content as a file read at offsets, in pieces of at most `piece` bytes, by any number
// of threads at once; a read that reaches `fails_at` bytes into it fails (EIO). `read_through`
// keeps how far the reads went, as told.
struct FakeFile : FakeReader {
  explicit FakeFile(FakeReader reader, std::size_t failing_at = std::string::npos)
      : FakeReader(reader), fails_at(failing_at) {}

  std::size_t fails_at;
  std::optional<std::uint64_t> read_through_bytes;

  bool reads_at_offsets() const { return true; }
  void read_through(std::uint64_t bytes) { read_through_bytes = bytes; }
  console::Result<std::size_t> read_at(std::span<char> into, std::uint64_t offset) const {
    if (offset >= fails_at) return failed(console::Failure::Step::reading, EIO);
    if (offset >= content.size()) return std::size_t{0};
    const auto at = static_cast<std::size_t>(offset);
    const auto n = std::min({piece, into.size(), content.size() - at, fails_at - at});
    std::copy_n(content.data() + at, n, into.data());
    return n;
  }
};
