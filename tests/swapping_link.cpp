// Loaded into the program under test with LD_PRELOAD: the moment the program opens the file
// QPCONV_SWAP_WHEN for writing, under whatever name, the symbolic link QPCONV_SWAP_LINK is
// pointed at QPCONV_SWAP_TO instead, as another user sharing the folder could do at any moment.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <string>

namespace {

void swap_link_if_due(int fd, int flags) {
  static bool swapped = false;
  const char* const when = std::getenv("QPCONV_SWAP_WHEN");
  struct stat opened {
  }, due{};
  if (swapped || fd < 0 || (flags & O_ACCMODE) == O_RDONLY || when == nullptr ||
      ::fstat(fd, &opened) != 0 || ::stat(when, &due) != 0 || opened.st_dev != due.st_dev ||
      opened.st_ino != due.st_ino) {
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

template <class Function>
Function next(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

using Open = int (*)(const char*, int, ...);
using OpenAt = int (*)(int, const char*, int, ...);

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
