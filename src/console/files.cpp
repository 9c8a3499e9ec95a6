#include "console/files.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace console {
namespace {

// A name with a zero byte in it would open the file named by its first part.
bool is_usable(const std::string& name) { return name.find('\0') == std::string::npos; }

// Whether the program's stream `fd` is the file `identity` describes.
bool is_stream(int fd, const struct stat& identity) {
  struct stat stream {};
  return ::fstat(fd, &stream) == 0 && stream.st_dev == identity.st_dev &&
         stream.st_ino == identity.st_ino;
}

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int Descriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::optional<InputFile> InputFile::open(const std::string& name) {
  if (!is_usable(name)) return std::nullopt;
  Descriptor fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat identity {};
  if (fd.get() < 0 || ::fstat(fd.get(), &identity) != 0 || S_ISDIR(identity.st_mode)) {
    return std::nullopt;
  }
  return InputFile(std::move(fd), identity);
}

std::optional<std::size_t> InputFile::read(std::span<char> into) {
  return read_retrying(
      into, [this](std::span<char> rest) { return ::read(fd_.get(), rest.data(), rest.size()); });
}

bool InputFile::is(const struct stat& other) const {
  return S_ISREG(identity_.st_mode) && identity_.st_dev == other.st_dev &&
         identity_.st_ino == other.st_ino;
}

std::optional<OutputFile> OutputFile::open(const std::string& name, const InputFile& input) {
  if (!is_usable(name)) return std::nullopt;
  // Opened without O_TRUNC, so that the input can be recognised before anything is emptied.
  Descriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  struct stat identity {};
  if (fd.get() < 0 || ::fstat(fd.get(), &identity) != 0 || input.is(identity)) return std::nullopt;
  if (!::isatty(STDIN_FILENO) && is_stream(STDIN_FILENO, identity)) return std::nullopt;
  // A second descriptor of its own would write from the file's start, over the dialogue.
  if (is_stream(STDOUT_FILENO, identity)) {
    Descriptor stdout_fd(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
    if (stdout_fd.get() < 0) return std::nullopt;
    return OutputFile(std::move(stdout_fd));
  }
  // Devices and pipes (/dev/null, /dev/stdout) have nothing to empty.
  if (S_ISREG(identity.st_mode) && ::ftruncate(fd.get(), 0) != 0) return std::nullopt;
  return OutputFile(std::move(fd));
}

bool OutputFile::write_all(std::span<const char> bytes) {
  return write_fully(bytes, [this](std::span<const char> rest) {
    return ::write(fd_.get(), rest.data(), rest.size());
  });
}

bool OutputFile::close() { return ::close(fd_.release()) == 0; }

}  // namespace console
