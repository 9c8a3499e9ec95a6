#include "console/files.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace console {
namespace {

// A name with a zero byte in it would open the file named by its first part.
bool is_usable(const std::string& name) { return name.find('\0') == std::string::npos; }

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
  for (;;) {
    const auto got = ::read(fd_.get(), into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::nullopt;
  }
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
