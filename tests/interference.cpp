// Loaded into the program under test with LD_PRELOAD: another process acting at the worst moment.
// - The moment the program opens the file QPCONV_SWAP_WHEN for writing, under whatever name, the
//   symbolic link QPCONV_SWAP_LINK is pointed at QPCONV_SWAP_TO instead, as another user sharing
//   the folder could do.
// - The moment the program first writes to the file QPCONV_SIGNAL_WHEN, it is sent the signal
//   numbered QPCONV_SIGNAL.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <string>

namespace {

// Whether `fd` is the file the environment variable `variable` names.
bool is_file_named_by(int fd, const char* variable) {
  const char* const name = std::getenv(variable);
  struct stat opened {
  }, named{};
  return name != nullptr && fd >= 0 && ::fstat(fd, &opened) == 0 && ::stat(name, &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void swap_link_if_due(int fd, int flags) {
  static bool swapped = false;
  if (swapped || (flags & O_ACCMODE) == O_RDONLY || !is_file_named_by(fd, "QPCONV_SWAP_WHEN")) {
    return;
  }
  swapped = true;
  const std::string link = std::getenv("QPCONV_SWAP_LINK");
  const std::string moved = link + ".moved";
  if (::symlink(std::getenv("QPCONV_SWAP_TO"), moved.c_str()) != 0 ||
      ::rename(moved.c_str(), link.c_str()) != 0) {
    std::abort();
  }
}

void signal_if_due(int fd) {
  static bool signalled = false;
  if (signalled || !is_file_named_by(fd, "QPCONV_SIGNAL_WHEN")) return;
  signalled = true;
  ::kill(::getpid(), std::atoi(std::getenv("QPCONV_SIGNAL")));
}

template <class Function>
Function next(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

using Open = int (*)(const char*, int, ...);
using OpenAt = int (*)(int, const char*, int, ...);
using Write = ssize_t (*)(int, const void*, std::size_t);
using PositionedWrite = ssize_t (*)(int, const void*, std::size_t, off_t);

}  // namespace

// The mode, which only a call that may create a file passes.
#define QPCONV_MODE(flags)                                       \
  mode_t mode = 0;                                               \
  if (((flags) & (O_CREAT | O_TMPFILE)) != 0) {                  \
    va_list arguments;                                           \
    va_start(arguments, flags);                                  \
    mode = static_cast<mode_t>(va_arg(arguments, unsigned int)); \
    va_end(arguments);                                           \
  }

extern "C" int open(const char* path, int flags, ...) {
  QPCONV_MODE(flags)
  static const auto real = next<Open>("open");
  const int fd = real(path, flags, mode);
  swap_link_if_due(fd, flags);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  QPCONV_MODE(flags)
  static const auto real = next<Open>("open64");
  const int fd = real(path, flags, mode);
  swap_link_if_due(fd, flags);
  return fd;
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
  QPCONV_MODE(flags)
  static const auto real = next<OpenAt>("openat");
  const int fd = real(folder, path, flags, mode);
  swap_link_if_due(fd, flags);
  return fd;
}

extern "C" int openat64(int folder, const char* path, int flags, ...) {
  QPCONV_MODE(flags)
  static const auto real = next<OpenAt>("openat64");
  const int fd = real(folder, path, flags, mode);
  swap_link_if_due(fd, flags);
  return fd;
}

extern "C" ssize_t write(int fd, const void* bytes, std::size_t size) {
  static const auto real = next<Write>("write");
  signal_if_due(fd);
  return real(fd, bytes, size);
}

extern "C" ssize_t pwrite(int fd, const void* bytes, std::size_t size, off_t offset) {
  static const auto real = next<PositionedWrite>("pwrite");
  signal_if_due(fd);
  return real(fd, bytes, size, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* bytes, std::size_t size, off_t offset) {
  static const auto real = next<PositionedWrite>("pwrite64");
  signal_if_due(fd);
  return real(fd, bytes, size, offset);
}
