// Encodes a file to standard output block by block, or with -d decodes it, through the
// library's streaming codecs. Built with CMake (see CMakeLists.txt beside it):
//
//   stream [-d] FILE

#include <cstdio>
#include <cstring>
#include <qpconv/decoder.hpp>
#include <qpconv/encoder.hpp>
#include <span>
#include <vector>

namespace {

// Feeds all of `file` through `codec` to standard output; false on a read or write error.
template <class Codec>
bool stream(Codec codec, std::FILE* file) {
  std::vector<char> in(64 * 1024), out(256 * 1024);
  const auto write = [&](std::size_t size) {
    return std::fwrite(out.data(), 1, size, stdout) == size;
  };
  for (;;) {
    const std::size_t got = std::fread(in.data(), 1, in.size(), file);
    if (got == 0) break;
    std::span<const char> rest(in.data(), got);
    while (!rest.empty()) {
      const auto step = codec.feed(rest, out);
      rest = rest.subspan(step.read);
      if (!write(step.written)) return false;
    }
  }
  return !std::ferror(file) && write(codec.finish(out));
}

}  // namespace

int main(int argc, char** argv) {
  const bool decode = argc == 3 && std::strcmp(argv[1], "-d") == 0;
  if (argc != 2 && !decode) {
    std::fprintf(stderr, "usage: stream [-d] FILE\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[argc - 1], "rb");
  if (file == nullptr) {
    std::perror(argv[argc - 1]);
    return 1;
  }
  const bool streamed = decode ? stream(qpconv::Decoder(), file) : stream(qpconv::Encoder(), file);
  std::fclose(file);
  if (!streamed || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "stream: read or write error\n");
    return 1;
  }
  return 0;
}
