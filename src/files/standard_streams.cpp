#include "files/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <span>
#include <streambuf>

#include "files/system.hpp"

namespace console {
namespace {

// Standard output through a buffer of its own, so that the reason of a failed write is known
// where it happens and can be told at exit. Once a write has failed, nothing more is written.
class StandardOutput : public std::streambuf {
 public:
  StandardOutput() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

  // The errno of the first write that failed; 0 while none has.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }

  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const std::span<const char> held(pbase(), pptr());
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    if (error_ != 0) return false;
    const bool written = write_to(STDOUT_FILENO, held);
    if (!written) error_ = errno;
    return written;
  }

  std::array<char, 4096> buffer_;
  int error_ = 0;
};

StandardOutput standard_output;
std::streambuf* earlier_buffer = nullptr;
std::array<bool, 3> closed_at_start{};

}  // namespace

void hold_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: fd itself, as those below it are open by now.
    ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    closed_at_start[static_cast<std::size_t>(fd)] = true;
  }
  earlier_buffer = std::cout.rdbuf(&standard_output);
}

bool stream_was_closed(int fd) {
  return fd >= STDIN_FILENO && fd <= STDERR_FILENO && closed_at_start[static_cast<std::size_t>(fd)];
}

int close_standard_output(int status) {
  std::cout.flush();
  // The standard library flushes std::cout once more after main; through its own buffer then.
  std::cout.rdbuf(earlier_buffer);
  int error = standard_output.error();
  if (error == 0 && ::close(STDOUT_FILENO) != 0) error = errno;
  if (error == 0) return status;
  if (error != EPIPE) std::cerr << "qpconv: write error: " << std::strerror(error) << '\n';
  return 1;
}

}  // namespace console
