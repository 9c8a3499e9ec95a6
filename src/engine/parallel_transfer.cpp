#include "engine/parallel_transfer.hpp"

#include <sched.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/output_turns.hpp"
#include "engine/watching.hpp"
#include "engine/worker_threads.hpp"

namespace console {
namespace {

// Below this the threads cost more than they save.
constexpr std::uint64_t smallest_shared = std::uint64_t{8} << 20;

constexpr std::size_t largest_block = std::size_t{1} << 20;
// Blocks are a whole number of these, so that reads go by whole pages.
constexpr std::size_t block_unit = std::size_t{64} << 10;

// A block of the input, read for one worker.
class Block {
 public:
  // Lines that end in an LF, after which the next block's codec starts afresh. Their first
  // `unread` bytes are still to be read, from `unread_at` in the input, by the worker itself.
  static Block of_lines(std::span<char> lines, std::size_t unread = 0,
                        std::uint64_t unread_at = 0) {
    return {lines, Ends::after_line_end, unread, unread_at};
  }
  // The last bytes of the input, whether they end in an LF or not.
  static Block last(std::span<char> bytes) { return {bytes, Ends::the_input, 0, 0}; }
  // A full buffer that its line goes on past, into the next block: without an LF, or where the
  // codec passes over it, not looked at for one. Its first `unread` bytes are still to be read.
  static Block inside_line(std::span<char> bytes, std::size_t unread = 0,
                           std::uint64_t unread_at = 0) {
    return {bytes, Ends::inside_line, unread, unread_at};
  }

  std::span<const char> bytes() const { return bytes_; }
  bool is_last() const { return ends_ == Ends::the_input; }
  bool ends_inside_line() const { return ends_ == Ends::inside_line; }

  std::span<char> unread() const { return bytes_.first(unread_); }
  std::uint64_t unread_at() const { return unread_at_; }
  // A file cut short meanwhile holds only the first `size` bytes of the block.
  void cut_to(std::size_t size) { bytes_ = bytes_.first(size); }

 private:
  enum class Ends { after_line_end, the_input, inside_line };

  Block(std::span<char> bytes, Ends ends, std::size_t unread, std::uint64_t unread_at)
      : bytes_(bytes), ends_(ends), unread_(unread), unread_at_(unread_at) {}

  std::span<char> bytes_;
  Ends ends_;
  std::size_t unread_;
  std::uint64_t unread_at_;
};

// Where a block may be cut for the next to start afresh: just after its last LF; 0 if it has none.
std::size_t lines_end(std::span<const char> bytes) {
  const void* const lf = ::memrchr(bytes.data(), '\n', bytes.size());
  return lf == nullptr ? 0
                       : static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) + 1;
}

// The same for a piece of a line that goes on past a block, looked at only in its last page: a
// line that has ended in it but before that goes on with the same codec, which is the same, and
// a line that goes on is not searched byte by byte.
std::size_t piece_lines_end(std::span<const char> piece) {
  constexpr std::size_t looked_at = 4096;
  const std::size_t end = std::min(piece.size(), looked_at);
  const std::size_t lines = lines_end(piece.last(end));
  return lines == 0 ? 0 : piece.size() - end + lines;
}

// A block of a codec whose lines go on across LFs (a binary encoding) is never cut: each ends
// inside its line, which the next goes on.
std::size_t no_cut(std::span<const char>) { return 0; }

// Where a block read whole may be cut: lines_end, piece_lines_end or no_cut.
using FindCut = std::size_t (*)(std::span<const char>);

// The turns at the line's codec of the blocks that go on a line or end inside one: each goes on
// from where the one before left it, so they take it one at a time, in the order they were read.
// The worker of the next turn watches for it rather than sleep, where the turns are what bounds a
// run whose blocks all end inside a line. The workers of the turns after it sleep, each woken when
// its turn is next.
class LineTurns {
 public:
  // For `workers`, each with one turn at most that is not yet taken.
  explicit LineTurns(unsigned workers)
      : workers_(workers), waiting_(std::make_unique<std::condition_variable[]>(workers)) {}

  // Runs `work` in turn `turn`, once every turn before it has run.
  template <class Work>
  void take(std::uint64_t turn, Work work) {
    wait_for(turn);
    work();
    const std::lock_guard lock(mutex_);
    turn_.store(turn + 1, std::memory_order_release);
    // The worker of the turn after may have stopped watching; the one of the turn after that is
    // next now.
    waiting_[(turn + 1) % workers_].notify_one();
    waiting_[(turn + 2) % workers_].notify_one();
  }

 private:
  void wait_for(std::uint64_t turn) {
    std::unique_lock lock(mutex_);
    waiting_[turn % workers_].wait(lock, [&] { return turn_.load() + 1 >= turn; });
    lock.unlock();
    if (watch_for([&] { return turn_.load(std::memory_order_acquire) == turn; })) return;
    lock.lock();
    waiting_[turn % workers_].wait(lock, [&] { return turn_.load() == turn; });
  }

  const unsigned workers_;
  std::mutex mutex_;
  std::atomic<std::uint64_t> turn_ = 0;                 // the turn taken now, or to be taken next
  std::unique_ptr<std::condition_variable[]> waiting_;  // the worker of each turn in hand
};

// A transfer on several workers: they take turns to read a block each, convert their blocks at
// the same time, and hand their output to the output's turns.
class BlockRun {
 public:
  BlockRun(RunFiles& files, const WorkerCodec& codec, unsigned workers, BlockSizes sizes,
           std::span<char> memory)
      : files_(files),
        codecs_(copies_of(codec, workers)),
        line_(codec.copy()),
        sizes_(sizes),
        memory_(memory),
        reads_at_offsets_(files.reads_at_offsets()),
        find_cut_(codec.lines_apart ? lines_end : no_cut),
        line_turns_(workers),
        turns_(workers, files) {}

  Transferred run();

 private:
  static std::vector<std::unique_ptr<WorkerCodec>> copies_of(const WorkerCodec& codec,
                                                             unsigned count);
  void work(std::size_t worker);
  void start_others();
  bool convert_block(std::span<char> in, std::span<char> room, WorkerCodec& codec);
  void take_line_turn(std::uint64_t turn, bool goes_on, const Block& block, WorkerCodec& codec);
  std::optional<Block> read_block(std::span<char> in);
  std::optional<Block> read_block_in_turn(std::span<char> in, FindCut find_cut);
  std::optional<Block> read_block_at(std::span<char> in);
  std::optional<Block> read_piece_at(std::span<char> in);
  Block cut_at(std::span<char> in, std::size_t size, FindCut find_cut);
  bool read_unread(Block& block);
  std::optional<std::size_t> read_fully_at(std::span<char> into, std::uint64_t offset);
  void read_on(std::size_t size) { files_.watch(read_ += size); }

  RunFiles& files_;
  const std::vector<std::unique_ptr<WorkerCodec>> codecs_;  // one for each worker
  // Where the line that goes on past a block has got to, passed over the blocks that end inside
  // it by their workers in the line's turns, after they read them.
  const std::unique_ptr<WorkerCodec> line_;
  const BlockSizes sizes_;
  const std::span<char> memory_;  // each worker's buffers after the one's before

  // The input, read by one worker at a time, or where the reader reads at offsets, each block's
  // end by one worker at a time and the rest by each worker apart.
  std::mutex reading_;
  const bool reads_at_offsets_;
  const FindCut find_cut_;  // lines_end, or no_cut where the codec does not convert lines apart
  // What the last block read held after its last LF: the start of the next block, still in the
  // buffer of the worker that read it, which leaves it there until it reads again.
  std::span<const char> carry_;
  std::uint64_t read_ = 0;    // bytes read so far; reading at offsets, where the next block begins
  std::uint64_t blocks_ = 0;  // blocks taken so far: the ticket of the next
  bool input_over_ = false;
  bool others_due_ = true;         // the workers but the first are yet to be started
  bool line_goes_on_ = false;      // the last block taken ended inside its line
  std::uint64_t line_blocks_ = 0;  // blocks taken that take a line turn: the turn of the next

  LineTurns line_turns_;

  OutputTurns turns_;

  // The workers but the first, which runs on the calling thread, once started.
  bool others_started_ = false;
};

Transferred BlockRun::run() {
  work(0);
  if (others_started_) WorkerThreads::of_process().wait();
  if (reads_at_offsets_) files_.read_through(read_);
  return turns_.failure();
}

std::vector<std::unique_ptr<WorkerCodec>> BlockRun::copies_of(const WorkerCodec& codec,
                                                              unsigned count) {
  std::vector<std::unique_ptr<WorkerCodec>> copies;
  for (unsigned k = 0; k < count; ++k) copies.push_back(codec.copy());
  return copies;
}

void BlockRun::work(std::size_t worker) {
  const std::size_t each = sizes_.in + sizes_.out;
  const auto own = memory_.subspan(worker * each, each);
  while (convert_block(own.first(sizes_.in), own.subspan(sizes_.in), *codecs_[worker])) {
  }
}

// Started by the first worker once a block may be converted while others read: until then the
// input is one line that one worker converts alone, and threads would only cost their start.
void BlockRun::start_others() {
  const auto others = static_cast<unsigned>(codecs_.size() - 1);
  WorkerThreads::of_process().start(others, [this](unsigned k) { work(k + 1); });
  others_started_ = true;
}

// One round of a worker: takes the next block, converts it and hands its output on, then waits
// until that is written. False once the input is over or the run has failed.
bool BlockRun::convert_block(std::span<char> in, std::span<char> room, WorkerCodec& codec) {
  // (Watched for: a worker takes it for a few microseconds, and may not wait for their waking.)
  std::unique_lock reading(reading_, std::defer_lock);
  if (!watch_for([&] { return reading.try_lock(); })) reading.lock();
  if (input_over_ || turns_.failed()) return false;
  const std::uint64_t ticket = blocks_++;
  // The first block is as small as one thread reads: the sooner the others start, and an input
  // whose first line goes on past it is read as one thread reads it.
  auto block = read_block(others_due_ ? in.first(std::min(in.size(), in_block)) : in);
  if (!block) return false;
  // A block that ends inside a line leaves its codec in the middle of it, where no fresh codec may
  // go on. A codec with no pass over it converts the rest of the line here, before any other
  // worker reads, as one thread converts a file, in pieces that stay in the processor's cache.
  const bool line_in_turn = block->ends_inside_line() && !line_->passes;
  OutputBuffer out(
      line_in_turn ? room.first(std::min(room.size(), out_block)) : room,
      [&](std::span<const char> bytes) { return turns_.write_in_turn(ticket, bytes); });
  if (line_in_turn) codec.start(nullptr);
  while (line_in_turn && block->ends_inside_line()) {
    if (!out.feed(codec, block->bytes())) return false;
    // (No carry is left to go before a piece: the block without an LF took it.)
    const auto piece = in.first(std::min(in.size(), in_block));
    block = reads_at_offsets_ ? read_piece_at(piece) : read_block_in_turn(piece, piece_lines_end);
    if (!block) return false;
  }
  // Otherwise the line's codec passes over it once it is read, in a line turn, so that the next
  // block starts from the state at its end; that one takes the turn after it.
  const bool goes_on = line_goes_on_;
  line_goes_on_ = block->ends_inside_line();
  const bool takes_line_turn = goes_on || line_goes_on_;
  const std::uint64_t line_turn = takes_line_turn ? line_blocks_++ : 0;
  const bool starts_others = others_due_ && !block->is_last();
  if (starts_others) others_due_ = false;
  reading.unlock();
  if (starts_others) start_others();
  // (A turn taken is passed on even if the read failed, so that no other worker waits for it.)
  const bool read = read_unread(*block);
  if (takes_line_turn) {
    take_line_turn(line_turn, goes_on, *block, codec);
  } else if (!line_in_turn) {
    codec.start(nullptr);
  }
  if (!read) return false;

  if (!out.feed(codec, block->bytes()) || (block->is_last() && !out.finish(codec))) return false;
  return turns_.hand_in(ticket, out.buffered(), codec) && turns_.wait_written(ticket) &&
         !block->is_last();
}

// In line turn `turn`: the block's codec starts from where the line's codec has got to, if the
// block goes on a line (else afresh), and the line's codec passes over the block if it ends inside
// its line (from afresh if it does not go on one), as the block's codec planned before the turn,
// at the same time as the other workers.
void BlockRun::take_line_turn(std::uint64_t turn, bool goes_on, const Block& block,
                              WorkerCodec& codec) {
  if (block.ends_inside_line()) codec.plan_pass(block.bytes());
  line_turns_.take(turn, [&] {
    codec.start(goes_on ? line_.get() : nullptr);
    if (block.ends_inside_line()) {
      if (!goes_on) line_->start(nullptr);
      line_->pass(codec);
    }
  });
}

// Reads the next block into `in`, or as much of it as the next may not begin without. Nothing on a
// read error, which ends the run.
std::optional<Block> BlockRun::read_block(std::span<char> in) {
  return reads_at_offsets_ ? read_block_at(in) : read_block_in_turn(in, find_cut_);
}

// The carry of the block before, then as much as fits, cut where `find_cut` finds.
std::optional<Block> BlockRun::read_block_in_turn(std::span<char> in, FindCut find_cut) {
  // The carry lies after the start of `in` if it is in this very buffer.
  std::size_t size =
      static_cast<std::size_t>(std::copy(carry_.begin(), carry_.end(), in.begin()) - in.begin());
  carry_ = {};
  while (size < in.size()) {
    const auto got = files_.read(in.subspan(size));
    if (!got) {
      turns_.fail(got.failure());
      return std::nullopt;
    }
    if (*got == 0) {
      input_over_ = true;
      return Block::last(in.first(size));
    }
    size += *got;
    read_on(*got);
  }
  const auto lines = find_cut(in);
  if (lines == 0) return Block::inside_line(in);
  carry_ = in.subspan(lines);
  return Block::of_lines(in.first(lines));
}

// The block at read_: first its end, where its last LF is looked for (if the block is cut at
// LFs), leaving the rest unread. If there is none there, a codec that passes over the block takes
// it whole, its head unread too (an LF in the head changes nothing for it); otherwise, or if the
// input ends in it, the whole block is read.
std::optional<Block> BlockRun::read_block_at(std::span<char> in) {
  // Most lines end within a few hundred bytes of any place.
  constexpr std::size_t largest_end = std::size_t{16} << 10;
  const std::uint64_t start = read_;
  const std::size_t head = in.size() - std::min(largest_end, in.size() / 4 + 1);
  const auto end = in.subspan(head);
  const auto end_read = read_fully_at(end, start + head);
  if (!end_read) return std::nullopt;
  if (*end_read == end.size()) {
    if (const auto lines = find_cut_(end); lines > 0) {
      read_on(head + lines);
      return Block::of_lines(in.first(head + lines), head, start);
    }
    if (line_->passes) {
      read_on(in.size());
      return Block::inside_line(in, head, start);
    }
  }
  const auto head_read = read_fully_at(in.first(head), start);
  if (!head_read) return std::nullopt;
  return cut_at(in, *head_read + (*head_read == head ? *end_read : 0), find_cut_);
}

// The block at read_, read whole in one go: the next piece of a line that goes on, which no other
// worker reads beside.
std::optional<Block> BlockRun::read_piece_at(std::span<char> in) {
  const auto size = read_fully_at(in, read_);
  if (!size) return std::nullopt;
  return cut_at(in, *size, piece_lines_end);
}

// The block of the first `size` bytes of `in`, read from read_ on: the input's last if they do not
// fill it, else as far as `find_cut` finds.
Block BlockRun::cut_at(std::span<char> in, std::size_t size, FindCut find_cut) {
  if (size < in.size()) {
    input_over_ = true;
    read_on(size);
    return Block::last(in.first(size));
  }
  const auto lines = find_cut(in);
  if (lines == 0) {
    read_on(in.size());
    return Block::inside_line(in);
  }
  read_on(lines);
  return Block::of_lines(in.first(lines));
}

// Reads what is left unread of `block`; false on a read error, which ends the run.
bool BlockRun::read_unread(Block& block) {
  const auto unread = block.unread();
  const auto got = read_fully_at(unread, block.unread_at());
  if (!got) return false;
  // A file cut short meanwhile gives what it still held.
  if (*got < unread.size()) block.cut_to(*got);
  return true;
}

// Reads into all of `into` from `offset` on in the input, unless it ends first: the bytes read,
// nothing on a read error, which ends the run.
std::optional<std::size_t> BlockRun::read_fully_at(std::span<char> into, std::uint64_t offset) {
  std::size_t size = 0;
  while (size < into.size()) {
    const auto got = files_.read_at(into.subspan(size), offset + size);
    if (!got) {
      turns_.fail(got.failure());
      return std::nullopt;
    }
    if (*got == 0) break;
    size += *got;
  }
  return size;
}

}  // namespace

unsigned usable_processors() {
  cpu_set_t usable;
  if (::sched_getaffinity(0, sizeof usable, &usable) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&usable)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned default_workers(std::uint64_t size) {
  if (size < smallest_shared) return 1;
  return std::min(best_workers, usable_processors());
}

BlockSizes block_sizes(unsigned workers, unsigned growth) {
  // An output buffer `growth` times its block holds the conversion of most text whole, so that a
  // worker seldom waits for its turn before its block is converted.
  const std::size_t share = workers_memory / std::max(workers, 1u) / (1 + growth);
  const std::size_t in = std::clamp(share / block_unit * block_unit, block_unit, largest_block);
  return {in, growth * in};
}

std::span<char> worker_memory(std::size_t size) {
  static std::span<char> mapped;
  if (mapped.size() >= size) return mapped.first(size);
  void* const room =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) return {};
  if (!mapped.empty()) ::munmap(mapped.data(), mapped.size());
  mapped = std::span(static_cast<char*>(room), size);
  return mapped;
}

Transferred transfer_blocks(RunFiles& files, const WorkerCodec& codec, unsigned workers,
                            BlockSizes sizes, std::span<char> memory) {
  BlockRun run(files, codec, workers, sizes, memory);
  return run.run();
}

}  // namespace console
