// Loaded into the program under test with LD_PRELOAD: anonymous mappings of at least
// QPCONV_REFUSED_MAPPING bytes fail (ENOMEM), as on a system with no memory to give, and each
// refusal adds a line to the file QPCONV_REFUSALS.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" void* mmap(void* address, std::size_t size, int protection, int flags, int fd,
                      off_t offset) {
  using Map = void* (*)(void*, std::size_t, int, int, int, off_t);
  static const auto real_mmap = reinterpret_cast<Map>(dlsym(RTLD_NEXT, "mmap"));
  const char* const refused = std::getenv("QPCONV_REFUSED_MAPPING");
  if (refused == nullptr || (flags & MAP_ANONYMOUS) == 0 ||
      size < std::strtoull(refused, nullptr, 10)) {
    return real_mmap(address, size, protection, flags, fd, offset);
  }
  if (const char* const refusals = std::getenv("QPCONV_REFUSALS")) {
    const int log = ::open(refusals, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log >= 0) {
      ::write(log, "refused\n", 8);
      ::close(log);
    }
  }
  errno = ENOMEM;
  return MAP_FAILED;
}
