#pragma once

#include <cerrno>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "engine/transfer.hpp"
#include "files/failure.hpp"
#include "qpconv/advance.hpp"
#include "qpconv/encoder.hpp"

namespace console {

// The buffers of one worker: the block of whole lines it reads, and its output.
struct BlockSizes {
  std::size_t in;
  std::size_t out;
};

// All the workers' buffers together stay within this, however many workers a run has: with the
// program's own 4-5 MiB, a run stays within 32 MiB.
inline constexpr std::size_t workers_memory = std::size_t{28} << 20;
// The most workers a run may be asked for; their blocks are still 128 KiB.
inline constexpr unsigned most_workers = 64;
// The most a run is given unless told: the fewest workers as fast as any, measured by bench/run on
// 15 processors at 64 and 512 MiB in both directions (see the README); more only wait for their
// turns, and take memory.
inline constexpr unsigned best_workers = 14;

// The processors this process may run on.
unsigned usable_processors();

// The workers a conversion of an input of `size` bytes (0: not known ahead) runs on unless told.
unsigned default_workers(std::uint64_t size);

// Each worker's buffers on a run of `workers` whose output may be `growth` times its input: blocks
// of 1 MiB, smaller on many workers or a large growth, so that all stay within workers_memory (but
// for blocks of 64 KiB, the smallest, which may take more).
BlockSizes block_sizes(unsigned workers, unsigned growth = 2);

// Room for the workers' buffers, `size` bytes: mapped once for the process and kept until the
// exit, so that a run does not give it back at its end, after all its work, nor the next run of
// the process map and fault it in anew (a larger room replaces a smaller one). In small pages,
// which each worker faults in as it goes: huge pages measured slower where a virtual machine
// backs them anew for every run (the README has the figures). Empty if the system refuses the
// mapping. For one thread at a time.
std::span<char> worker_memory(std::size_t size);

// A codec whose state at the end of a block a pass finds without converting it (the encoder's and
// the decoder's skip), so that the blocks of a line that goes on past them may be converted apart,
// each from the state at its start.
template <class Codec>
concept PassesOverLines = requires(Codec& codec, std::span<const char> bytes) {
  codec.skip(bytes);
};

// A codec whose pass over a block is worked out from the block alone (the encoder's plan of its
// skip), on any worker before the block's turn, and then taken in a few steps.
template <class Codec>
concept PlansPasses = requires(Codec& codec, std::span<const char> bytes) {
  { codec.plans_skips() } -> std::same_as<bool>;
  codec.skip(codec.plan_skip(bytes));
};

// Whether `codec` passes over a block faster than it converts it: a codec that plans its passes
// where it plans them. The encoder's pass with `utf8` encodes (where its soft line breaks fall
// depends on the UTF-8 sequences), so that one worker converting a line in turn goes faster than
// workers passing over it and converting it again.
template <class Codec>
bool passes_over_lines([[maybe_unused]] const Codec& codec) {
  if constexpr (PlansPasses<Codec>) return codec.plans_skips();
  return PassesOverLines<Codec>;
}

// Whether a run of `codec` may be cut into blocks for several workers: after any LF, where a
// fresh codec goes on as the one would, or anywhere, where a pass finds the state there.
template <class Codec>
bool converts_blocks_apart(const Codec& codec) {
  return codec.converts_lines_apart() || passes_over_lines(codec);
}

// A codec on a worker, whatever the codec: a copy of the run's codec, started for each block
// afresh or from the state that the input before the block leaves.
class WorkerCodec {
 public:
  // The room the codec needs for a step, made before each.
  const std::size_t min_output;
  // Whether a fresh codec started after any LF writes what the run's codec would there, so that
  // the input is cut into blocks of whole lines; if not, its blocks are cut anywhere, each ending
  // inside a line that the next goes on.
  const bool lines_apart;
  // Whether pass() moves the codec over a block (passes_over_lines).
  const bool passes;

  WorkerCodec(std::size_t needs, bool apart, bool passing)
      : min_output(needs), lines_apart(apart), passes(passing) {}
  virtual ~WorkerCodec() = default;
  // Another codec of the same run, in the same state.
  virtual std::unique_ptr<WorkerCodec> copy() const = 0;
  // Starts a block: afresh, as the run's codec, where `line` is null (the block follows an LF or
  // starts the input), else where `line`, a codec of the same run, has got to.
  virtual void start(const WorkerCodec* line) = 0;
  // Before the turn of a block that ends inside its line (a codec that passes): what passing
  // over its `bytes` does, worked out here where the codec plans its passes, else the bytes kept
  // for the pass.
  virtual void plan_pass(std::span<const char> bytes) = 0;
  // Moves on over the bytes that `planned`, a codec of the same run, planned to pass, as feeding
  // them would, writing nothing.
  virtual void pass(const WorkerCodec& planned) = 0;
  virtual qpconv::Advance feed(std::span<const char> in, std::span<char> out) = 0;
  virtual std::size_t finish(std::span<char> out) = 0;
  // All its output is written: called in the order of the blocks.
  virtual void output_written() = 0;
};

template <class Codec>
class WorkerCodecOf final : public WorkerCodec {
 public:
  explicit WorkerCodecOf(const Codec& run_codec)
      : WorkerCodec(Codec::min_output, run_codec.converts_lines_apart(),
                    passes_over_lines(run_codec)),
        codec_(run_codec) {}

  std::unique_ptr<WorkerCodec> copy() const override {
    return std::make_unique<WorkerCodecOf>(codec_);
  }
  // (A reset is cheaper than a copy for the codecs that never go on from another's state.)
  void start(const WorkerCodec* line) override {
    if constexpr (PassesOverLines<Codec>) {
      if (line != nullptr) {
        codec_ = static_cast<const WorkerCodecOf*>(line)->codec_;
        return;
      }
    }
    codec_.reset();
  }
  void plan_pass(std::span<const char> bytes) override {
    if constexpr (PlansPasses<Codec>) {
      planned_ = codec_.plan_skip(bytes);
    } else {
      planned_ = bytes;
    }
  }
  void pass(const WorkerCodec& planned) override {
    if constexpr (PassesOverLines<Codec>) {
      codec_.skip(static_cast<const WorkerCodecOf&>(planned).planned_);
    }
  }
  qpconv::Advance feed(std::span<const char> in, std::span<char> out) override {
    return codec_.feed(in, out);
  }
  std::size_t finish(std::span<char> out) override { return codec_.finish(out); }
  void output_written() override { tell_output_written(codec_); }

 private:
  Codec codec_;
  // What plan_pass() worked out: the plan of a codec that plans its passes, else the bytes.
  std::conditional_t<PlansPasses<Codec>, qpconv::SkipPlan, std::span<const char>> planned_;
};

// A reader that also reads at any offset, leaving its position alone (pread), where
// reads_at_offsets() says so: a regular file. read_through() then leaves the position past the
// bytes read.
template <class Reader>
concept ReadsAtOffsets = requires(Reader& reader, std::span<char> into, std::uint64_t offset) {
  { reader.reads_at_offsets() } -> std::same_as<bool>;
  { reader.read_at(into, offset) } -> std::same_as<Result<std::size_t>>;
  reader.read_through(offset);
};

// The input and the output of a run on several workers, and the watch of its progress, whatever
// they are. Each call that fails says why.
class RunFiles {
 public:
  // The bytes read (0 at the end).
  virtual Result<std::size_t> read(std::span<char> into) = 0;
  // Whether read_at() reads the input: a file read at any offset, its position left alone.
  virtual bool reads_at_offsets() const = 0;
  virtual Result<std::size_t> read_at(std::span<char> into, std::uint64_t offset) = 0;
  // After reads at offsets, the position past the first `bytes`, as reads would have left it.
  virtual void read_through(std::uint64_t bytes) = 0;
  virtual std::optional<Failure> write_all(std::span<const char> bytes) = 0;
  // Told the bytes read so far after every read.
  virtual void watch(std::uint64_t read) = 0;

 protected:
  ~RunFiles() = default;
};

template <class Reader, class Writer, class Watch>
class RunFilesOf final : public RunFiles {
 public:
  RunFilesOf(Reader& reader, Writer& writer, Watch& watch)
      : reader_(reader), writer_(writer), watch_(watch) {}

  Result<std::size_t> read(std::span<char> into) override { return reader_.read(into); }
  bool reads_at_offsets() const override {
    if constexpr (ReadsAtOffsets<Reader>) return reader_.reads_at_offsets();
    return false;
  }
  Result<std::size_t> read_at(std::span<char> into, std::uint64_t offset) override {
    if constexpr (ReadsAtOffsets<Reader>) return reader_.read_at(into, offset);
    // Never asked: as pread(2) on a pipe.
    return Failure{Failure::Step::reading, Failure::Kind::system, ESPIPE, std::nullopt};
  }
  void read_through(std::uint64_t bytes) override {
    if constexpr (ReadsAtOffsets<Reader>) reader_.read_through(bytes);
  }
  std::optional<Failure> write_all(std::span<const char> bytes) override {
    return writer_.write_all(bytes);
  }
  void watch(std::uint64_t read) override { watch_(read); }

 private:
  Reader& reader_;
  Writer& writer_;
  Watch& watch_;
};

// The run behind parallel_transfer(): `workers` workers, the first on the calling thread, the
// others started together, each with copies of `codec`; their buffers of `sizes` one after
// another in `memory`.
Transferred transfer_blocks(RunFiles& files, const WorkerCodec& codec, unsigned workers,
                            BlockSizes sizes, std::span<char> memory);

// Passes all that `reader` gives through `codec` to `writer` as transfer() does, with the same
// output and the same results, on `workers` threads. The input is cut into blocks, each converted
// by a copy of `codec`, which must convert them apart (converts_blocks_apart). The workers take
// turns to read a block each into a buffer of their own of sizes.in bytes, convert it into an
// output buffer of their own of sizes.out bytes, and hand that on to be written once the blocks
// before are. A block is cut just after its last LF, where the codec converts lines apart (the
// rest starts the next block), else where the buffer ends, inside a line; a block with no LF ends
// inside its line too. The worker that reads a block ending inside a line passes a codec over it
// in its turn, so that the next block's codec starts from the state at its end, having planned
// the pass before the turn where the codec plans its passes (a codec with no such pass converts
// the rest of the line in its turn instead). From a reader that reads at
// offsets, a worker reads in its turn only the end of a block of whole lines, where the
// cut is found, and the rest at the same time as the others. `watch` is told the bytes read so far
// after every read, by one worker at a time. Where the system has no memory to map for the workers,
// one thread converts it all as transfer() does.
template <class Codec, class Reader, class Writer, class Watch = Unwatched>
Transferred parallel_transfer(const Codec& codec, Reader& reader, Writer& writer, unsigned workers,
                              BlockSizes sizes, Watch&& watch = {}) {
  const auto memory = worker_memory(workers * (sizes.in + sizes.out));
  if (memory.empty()) {
    Codec one = codec;
    return transfer(one, reader, writer, watch);
  }
  RunFilesOf<Reader, Writer, std::remove_reference_t<Watch>> files(reader, writer, watch);
  return transfer_blocks(files, WorkerCodecOf<Codec>(codec), workers, sizes, memory);
}

}  // namespace console
