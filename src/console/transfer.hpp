#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace console {

enum class Transfer { done, read_failed, write_failed };

// Large blocks: the files are read and written a few system calls per megabyte, and memory stays
// the same whatever the size of the file or the length of its lines.
inline constexpr std::size_t in_block = 64 * 1024;
inline constexpr std::size_t out_block = 256 * 1024;

// Nothing to tell of how a transfer is getting on.
struct Unwatched {
  void operator()(std::uint64_t) const {}
};

// Passes all that `reader` gives through `codec` to `writer`, then closes the writer.
// Reader::read(span) returns the bytes read (0 at the end) or nothing on an error;
// Writer::write_all(span) and Writer::close() return false on an error. `watch` is told the bytes
// read so far after every read.
template <class Codec, class Reader, class Writer, class Watch = Unwatched>
Transfer transfer(Codec& codec, Reader& reader, Writer& writer, Watch&& watch = {}) {
  // Aligned to 64 bytes: reads and writes copy between the kernel's buffers and these faster so.
  alignas(64) std::array<char, in_block> in_data;
  alignas(64) std::array<char, out_block> out_data;
  std::size_t used = 0;  // bytes in out_data not yet written

  // Writes out what is buffered unless room for one more codec step is left.
  const auto make_room = [&] {
    if (out_data.size() - used >= Codec::min_output) return true;
    const bool written = writer.write_all(std::span(out_data).first(used));
    used = 0;
    return written;
  };

  for (std::uint64_t read = 0;;) {
    const auto got = reader.read(in_data);
    if (!got) return Transfer::read_failed;
    if (*got == 0) break;
    watch(read += *got);
    for (auto rest = std::span<const char>(in_data).first(*got); !rest.empty();) {
      if (!make_room()) return Transfer::write_failed;
      const auto step = codec.feed(rest, std::span(out_data).subspan(used));
      rest = rest.subspan(step.read);
      used += step.written;
    }
  }
  if (!make_room()) return Transfer::write_failed;
  used += codec.finish(std::span(out_data).subspan(used));
  const bool written = writer.write_all(std::span(out_data).first(used)) && writer.close();
  return written ? Transfer::done : Transfer::write_failed;
}

}  // namespace console
