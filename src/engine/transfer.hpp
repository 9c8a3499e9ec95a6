#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "files/failure.hpp"

namespace console {

// How a transfer ended: nothing once all is written, else what failed.
using Transferred = std::optional<Failure>;

// Large blocks: the files are read and written a few system calls per megabyte, and memory stays
// the same whatever the size of the file or the length of its lines.
inline constexpr std::size_t in_block = 64 * 1024;
inline constexpr std::size_t out_block = 256 * 1024;

// Nothing to tell of how a transfer is getting on.
struct Unwatched {
  void operator()(std::uint64_t) const {}
};

// A buffer that a codec writes into, handed to `flush` (false on an error) whenever it has no room
// left for one more codec step.
template <class Flush>
class OutputBuffer {
 public:
  OutputBuffer(std::span<char> room, Flush flush) : room_(room), flush_(std::move(flush)) {}

  // Passes all of `in` through `codec`; false if a flush failed.
  template <class Codec>
  bool feed(Codec& codec, std::span<const char> in) {
    while (!in.empty()) {
      if (!make_room(codec)) return false;
      const auto step = codec.feed(in, room_.subspan(used_));
      in = in.subspan(step.read);
      used_ += step.written;
    }
    return true;
  }

  // Adds the end of `codec`'s output, once it has been fed all of its input.
  template <class Codec>
  bool finish(Codec& codec) {
    if (!make_room(codec)) return false;
    used_ += codec.finish(room_.subspan(used_));
    return true;
  }

  // What is buffered and not yet handed on.
  std::span<const char> buffered() const { return room_.first(used_); }

  // Hands on what is buffered, even if that is nothing.
  bool flush() {
    const bool flushed = flush_(std::span<const char>(room_).first(used_));
    used_ = 0;
    return flushed;
  }

 private:
  template <class Codec>
  bool make_room(const Codec& codec) {
    return room_.size() - used_ >= codec.min_output || flush();
  }

  std::span<char> room_;
  Flush flush_;
  std::size_t used_ = 0;  // bytes in room_ not yet handed on
};

// Tells `codec` that its output is written, for a codec that keeps what it found until then.
template <class Codec>
void tell_output_written(Codec& codec) {
  if constexpr (requires { codec.output_written(); }) codec.output_written();
}

// Passes all that `reader` gives through `codec` to `writer`, leaving the writer open: the caller
// commits the output (closes it) once the transfer is done. Reader::read(span) returns the bytes
// read (0 at the end) or the failure (a Result); Writer::write_all(span) returns nothing or the
// failure. `watch` is told the bytes read so far after every read.
template <class Codec, class Reader, class Writer, class Watch = Unwatched>
Transferred transfer(Codec& codec, Reader& reader, Writer& writer, Watch&& watch = {}) {
  // Aligned to 64 bytes: reads and writes copy between the kernel's buffers and these faster so.
  alignas(64) std::array<char, in_block> in_data;
  alignas(64) std::array<char, out_block> out_data;
  Transferred write_failure;  // which stops the output buffer
  OutputBuffer out(out_data, [&](std::span<const char> bytes) {
    write_failure = writer.write_all(bytes);
    return !write_failure;
  });

  for (std::uint64_t read = 0;;) {
    const auto got = reader.read(in_data);
    if (!got) return got.failure();
    if (*got == 0) break;
    watch(read += *got);
    if (!out.feed(codec, std::span<const char>(in_data).first(*got))) return write_failure;
  }
  if (!out.finish(codec) || !out.flush()) return write_failure;
  tell_output_written(codec);
  return std::nullopt;
}

}  // namespace console
