#pragma once

#include <algorithm>
#include <cerrno>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "console/transfer.hpp"
#include "qpconv/decoder.hpp"
#include "qpconv/encoder.hpp"

namespace console {

// The buffers of one worker: the block of whole lines it reads, and its output.
struct BlockSizes {
  std::size_t in;
  std::size_t out;
};

// All the workers' buffers together stay within this, however many workers a run has.
inline constexpr std::size_t workers_memory = std::size_t{32} << 20;
// The most workers a run may be asked for; their blocks are still 128 KiB.
inline constexpr unsigned most_workers = 64;

// The processors this process may run on.
unsigned usable_processors();

// The workers a conversion of an input of `size` bytes (0: not known ahead) runs on unless told.
unsigned default_workers(std::uint64_t size);

// Each worker's buffers on a run of `workers` whose output may be `growth` times its input: blocks
// of 1 MiB, smaller on many workers or a large growth, so that all stay within workers_memory (but
// for blocks of 64 KiB, the smallest, which may take more).
BlockSizes block_sizes(unsigned workers, unsigned growth = 2);

// A reader that also reads at any offset, leaving its position alone (pread), where
// reads_at_offsets() says so: a regular file.
template <class Reader>
concept ReadsAtOffsets = requires(Reader& reader, std::span<char> into, std::uint64_t offset) {
  { reader.reads_at_offsets() } -> std::same_as<bool>;
  { reader.read_at(into, offset) } -> std::same_as<std::optional<std::size_t>>;
};

// A transfer on several workers: they take turns to read a block each, convert their blocks at
// the same time, and write them in the order they were read.
template <class Codec, class Reader, class Writer, class Watch>
class BlockRun {
 public:
  BlockRun(const Codec& codec, Reader& reader, Writer& writer, Watch& watch)
      : codec_(codec), reader_(reader), writer_(writer), watch_(watch) {
    if constexpr (ReadsAtOffsets<Reader>) reads_at_offsets_ = reader.reads_at_offsets();
  }

  Transfer run(unsigned workers, BlockSizes sizes);

 private:
  struct Block {
    std::span<const char> lines;
    bool last = false;          // the input ends with it
    bool line_goes_on = false;  // a full buffer without an LF: its line goes on past it
    // The start of `lines`, still to be read from `unread_at` in the input, by the worker itself
    // once the next may read on.
    std::span<char> unread{};
    std::uint64_t unread_at = 0;
  };

  bool convert_block(Codec& codec, std::span<char> in, std::span<char> room);
  std::optional<Block> read_block(std::span<char> in);
  std::optional<Block> read_block_in_turn(std::span<char> in);
  std::optional<Block> read_block_at(std::span<char> in);
  bool read_unread(Block& block);
  std::optional<std::size_t> read_fully_at(std::span<char> into, std::uint64_t offset);
  bool write_in_turn(std::uint64_t ticket, std::span<const char> bytes);
  void pass_turn(std::uint64_t ticket);
  bool failed();
  void fail(Transfer failure);

  const Codec& codec_;
  Reader& reader_;
  Writer& writer_;
  Watch& watch_;

  // The input, read by one worker at a time, or where the reader reads at offsets, each block's
  // end by one worker at a time and the rest by each worker apart.
  std::mutex reading_;
  bool reads_at_offsets_ = false;
  // What the last block read held after its last LF: the start of the next block, still in the
  // buffer of the worker that read it, which leaves it there until it reads again.
  std::span<const char> carry_;
  std::uint64_t read_ = 0;    // bytes read so far; reading at offsets, where the next block begins
  std::uint64_t blocks_ = 0;  // blocks taken so far: the ticket of the next
  bool input_over_ = false;

  // The output, written block after block in the order they were read. Taken after `reading_`
  // where a worker holds both.
  std::mutex writing_;
  std::condition_variable turn_passed_;
  std::uint64_t turn_ = 0;           // the ticket of the block written now
  std::optional<Transfer> failure_;  // the first failure, which ends every worker
  int error_ = 0;                    // errno at that failure, on the worker's thread
};

// Passes all that `reader` gives through `codec` to `writer` as transfer() does, with the same
// output and the same results, on `workers` threads. The input is cut into blocks of whole lines,
// each converted by the worker's own copy of `codec` made fresh, which must convert lines apart.
// The workers take turns to read a block each into a buffer of their own of sizes.in bytes, cut
// just after its last LF (the rest starts the next block; a line longer than the buffer is one
// worker's as a whole), convert it into an output buffer of their own of sizes.out bytes, and
// write that once the blocks before are written. From a reader that reads at offsets, a worker
// reads in its turn only the end of its block, where the cut is found, and the rest at the same
// time as the others. `watch` is told the bytes read so far after every read, by one worker at a
// time.
template <class Codec, class Reader, class Writer, class Watch = Unwatched>
Transfer parallel_transfer(const Codec& codec, Reader& reader, Writer& writer, unsigned workers,
                           BlockSizes sizes, Watch&& watch = {}) {
  BlockRun<Codec, Reader, Writer, std::remove_reference_t<Watch>> run(codec, reader, writer, watch);
  return run.run(workers, sizes);
}

template <class Codec, class Reader, class Writer, class Watch>
Transfer BlockRun<Codec, Reader, Writer, Watch>::run(unsigned workers, BlockSizes sizes) {
  const std::size_t each = sizes.in + sizes.out;
  // Left untouched here: each worker's pages are first touched by the worker itself.
  const auto memory = std::make_unique_for_overwrite<char[]>(workers * each);
  const auto work = [&](unsigned k) {
    const std::span own(memory.get() + k * each, each);
    Codec codec = codec_;
    while (convert_block(codec, own.first(sizes.in), own.subspan(sizes.in))) {
    }
  };
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    try {
      for (unsigned k = 0; k < workers; ++k) threads.emplace_back(work, k);
    } catch (const std::system_error&) {
      // No more threads to be had: those started share the work, or this one does it all.
      if (threads.empty()) work(0);
    }
  }
  if (!failure_) return Transfer::done;
  errno = error_;
  return *failure_;
}

// One round of a worker: takes the next block, converts it with its own codec made fresh, and
// writes it in its turn. False once the input is over or the run has failed.
template <class Codec, class Reader, class Writer, class Watch>
bool BlockRun<Codec, Reader, Writer, Watch>::convert_block(Codec& codec, std::span<char> in,
                                                           std::span<char> room) {
  codec.reset();
  std::unique_lock reading(reading_);
  if (input_over_ || failed()) return false;
  const std::uint64_t ticket = blocks_++;
  OutputBuffer out(room, [&](std::span<const char> bytes) { return write_in_turn(ticket, bytes); });
  auto block = read_block(in);
  // The rest of a line longer than the buffer is read on, and written in this block's turn,
  // before any other worker may read.
  while (block && block->line_goes_on) {
    if (!out.feed(codec, block->lines)) return false;
    block = read_block(in);
  }
  if (!block) return false;
  reading.unlock();
  if constexpr (ReadsAtOffsets<Reader>) {
    if (!read_unread(*block)) return false;
  }

  const bool written =
      out.feed(codec, block->lines) && (!block->last || out.finish(codec)) && out.flush();
  if (!written) return false;
  // Still this block's turn: the blocks before are written.
  tell_output_written(codec);
  if (block->last) {
    if (!writer_.close()) fail(Transfer::write_failed);
    return false;
  }
  pass_turn(ticket);
  return true;
}

// Reads the next block into `in`, or as much of it as the next may not begin without. Nothing on a
// read error, which ends the run.
template <class Codec, class Reader, class Writer, class Watch>
auto BlockRun<Codec, Reader, Writer, Watch>::read_block(std::span<char> in)
    -> std::optional<Block> {
  if constexpr (ReadsAtOffsets<Reader>) {
    if (reads_at_offsets_) return read_block_at(in);
  }
  return read_block_in_turn(in);
}

// The carry of the block before, then as much as fits.
template <class Codec, class Reader, class Writer, class Watch>
auto BlockRun<Codec, Reader, Writer, Watch>::read_block_in_turn(std::span<char> in)
    -> std::optional<Block> {
  // The carry lies after the start of `in` if it is in this very buffer.
  std::size_t size =
      static_cast<std::size_t>(std::copy(carry_.begin(), carry_.end(), in.begin()) - in.begin());
  carry_ = {};
  while (size < in.size()) {
    const auto got = reader_.read(in.subspan(size));
    if (!got) {
      fail(Transfer::read_failed);
      return std::nullopt;
    }
    if (*got == 0) {
      input_over_ = true;
      return Block{in.first(size), true, false};
    }
    size += *got;
    watch_(read_ += *got);
  }
  const auto lines_end = std::find(in.rbegin(), in.rend(), '\n').base();
  if (lines_end == in.begin()) return Block{in, false, true};
  carry_ = std::span<const char>(lines_end, in.end());
  return Block{std::span<const char>(in.begin(), lines_end), false, false};
}

// The block at read_: first its end, where its last LF is looked for, leaving the rest unread; if
// there is none there, or the input ends in it, the whole block.
template <class Codec, class Reader, class Writer, class Watch>
auto BlockRun<Codec, Reader, Writer, Watch>::read_block_at(std::span<char> in)
    -> std::optional<Block> {
  // Most lines end within a few hundred bytes of any place.
  constexpr std::size_t largest_end = std::size_t{16} << 10;
  const std::uint64_t start = read_;
  const std::size_t head = in.size() - std::min(largest_end, in.size() / 4 + 1);
  const auto end = in.subspan(head);
  const auto end_read = read_fully_at(end, start + head);
  if (!end_read) {
    fail(Transfer::read_failed);
    return std::nullopt;
  }
  if (*end_read == end.size()) {
    const auto lines_end = std::find(end.rbegin(), end.rend(), '\n').base();
    if (lines_end != end.begin()) {
      const auto size = head + static_cast<std::size_t>(lines_end - end.begin());
      watch_(read_ += size);
      return Block{in.first(size), false, false, in.first(head), start};
    }
  }
  const auto head_read = read_fully_at(in.first(head), start);
  if (!head_read) {
    fail(Transfer::read_failed);
    return std::nullopt;
  }
  const std::size_t size = *head_read + (*head_read == head ? *end_read : 0);
  if (size < in.size()) {
    input_over_ = true;
    watch_(read_ += size);
    return Block{in.first(size), true, false};
  }
  const auto lines_end = std::find(in.rbegin(), in.rend(), '\n').base();
  if (lines_end == in.begin()) {
    watch_(read_ += in.size());
    return Block{in, false, true};
  }
  const auto lines = static_cast<std::size_t>(lines_end - in.begin());
  watch_(read_ += lines);
  return Block{in.first(lines), false, false};
}

// Reads what is left unread of `block`; false on a read error, which ends the run.
template <class Codec, class Reader, class Writer, class Watch>
bool BlockRun<Codec, Reader, Writer, Watch>::read_unread(Block& block) {
  const auto got = read_fully_at(block.unread, block.unread_at);
  if (!got) {
    fail(Transfer::read_failed);
    return false;
  }
  // A file cut short meanwhile gives what it still held.
  if (*got < block.unread.size()) block.lines = block.lines.first(*got);
  return true;
}

// Reads into all of `into` from `offset` on in the input, unless it ends first: the bytes read,
// nothing on a read error.
template <class Codec, class Reader, class Writer, class Watch>
std::optional<std::size_t> BlockRun<Codec, Reader, Writer, Watch>::read_fully_at(
    std::span<char> into, std::uint64_t offset) {
  std::size_t size = 0;
  while (size < into.size()) {
    const auto got = reader_.read_at(into.subspan(size), offset + size);
    if (!got) return std::nullopt;
    if (*got == 0) break;
    size += *got;
  }
  return size;
}

// Writes `bytes` once every block before the one of `ticket` is written; false if the run has
// failed.
template <class Codec, class Reader, class Writer, class Watch>
bool BlockRun<Codec, Reader, Writer, Watch>::write_in_turn(std::uint64_t ticket,
                                                           std::span<const char> bytes) {
  {
    std::unique_lock writing(writing_);
    turn_passed_.wait(writing, [&] { return turn_ == ticket || failure_; });
    if (failure_) return false;
  }
  if (writer_.write_all(bytes)) return true;
  fail(Transfer::write_failed);
  return false;
}

template <class Codec, class Reader, class Writer, class Watch>
void BlockRun<Codec, Reader, Writer, Watch>::pass_turn(std::uint64_t ticket) {
  {
    const std::lock_guard writing(writing_);
    turn_ = ticket + 1;
  }
  turn_passed_.notify_all();
}

template <class Codec, class Reader, class Writer, class Watch>
bool BlockRun<Codec, Reader, Writer, Watch>::failed() {
  const std::lock_guard writing(writing_);
  return failure_.has_value();
}

// Ends the run with `failure`, unless it has failed already, keeping errno as it is now.
template <class Codec, class Reader, class Writer, class Watch>
void BlockRun<Codec, Reader, Writer, Watch>::fail(Transfer failure) {
  const int error = errno;
  {
    const std::lock_guard writing(writing_);
    if (!failure_) {
      failure_ = failure;
      error_ = error;
    }
  }
  turn_passed_.notify_all();
}

}  // namespace console
