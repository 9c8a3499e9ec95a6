// Loaded into the program under test with LD_PRELOAD: reads of the file named by
// QPCONV_FAILING_INPUT fail with EIO once QPCONV_FAILING_AFTER bytes of it have been read, as a
// failing disk's would; reads at an offset (pread), once they reach that many bytes into it.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::size_t failing_after() {
  return std::strtoull(std::getenv("QPCONV_FAILING_AFTER"), nullptr, 10);
}

bool is_failing_input(int fd) {
  const char* const failing = std::getenv("QPCONV_FAILING_INPUT");
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const auto size = ::readlink(link.c_str(), path, sizeof path);
  return failing != nullptr && size > 0 &&
         std::string(path, static_cast<std::size_t>(size)) == failing;
}

}  // namespace

extern "C" ssize_t read(int fd, void* into, std::size_t size) {
  using Read = ssize_t (*)(int, void*, std::size_t);
  static const auto real_read = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  static std::size_t delivered = 0;
  if (!is_failing_input(fd)) return real_read(fd, into, size);
  const std::size_t limit = failing_after();
  if (delivered >= limit) {
    errno = EIO;
    return -1;
  }
  const auto got = real_read(fd, into, std::min(size, limit - delivered));
  if (got > 0) delivered += static_cast<std::size_t>(got);
  return got;
}

extern "C" ssize_t pread(int fd, void* into, std::size_t size, off_t offset) {
  using Pread = ssize_t (*)(int, void*, std::size_t, off_t);
  static const auto real_pread = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
  if (!is_failing_input(fd)) return real_pread(fd, into, size, offset);
  const auto limit = static_cast<off_t>(failing_after());
  if (offset >= limit) {
    errno = EIO;
    return -1;
  }
  return real_pread(fd, into, std::min<std::size_t>(size, static_cast<std::size_t>(limit - offset)),
                    offset);
}
