#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <span>

namespace console {

// The system's calls as the files make them: an open descriptor, a file's identity, and reads and
// writes retried as the calls need. Each says why it failed as the calls do, in errno, which the
// caller takes into a Failure (failure.hpp) at once.

// An open file descriptor, closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Whether `a` and `b` describe the same file, under whatever names it was reached.
inline bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Reads into `into` through `read_some`, which behaves as read(2) does, retrying a call
// interrupted before reading anything (EINTR): the bytes read (0 at the end), nothing on an error.
template <class ReadSome>
std::optional<std::size_t> read_retrying(std::span<char> into, ReadSome read_some) {
  for (;;) {
    const auto got = read_some(into);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::nullopt;
  }
}

// Writes all of `bytes` through `write_some`, which behaves as write(2) does: a short write and a
// call interrupted before writing anything (EINTR) are retried until every byte is out. False on
// an error; a write that takes nothing fails too, for a reason of its own: the file is full
// (ENOSPC), as GNU's full_write says.
template <class WriteSome>
bool write_fully(std::span<const char> bytes, WriteSome write_some) {
  while (!bytes.empty()) {
    const auto written = write_some(bytes);
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = ENOSPC;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

// Writes all of `bytes` to the file `fd`, as write_fully does.
inline bool write_to(int fd, std::span<const char> bytes) {
  return write_fully(
      bytes, [fd](std::span<const char> rest) { return ::write(fd, rest.data(), rest.size()); });
}

}  // namespace console
