#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "engine/parallel_transfer.hpp"
#include "engine/transfer.hpp"

namespace console {

// The output of a run on several workers: blocks converted at the same time are written one after
// another in the order of their tickets (the order they were read in). The worker whose block's
// turn comes writes it, then the blocks after it that are converted already, and wakes only the
// worker of each block it wrote, or the one that waits for the next turn; so a block's turn costs
// no worker's wake-up unless that worker waits for it. The first failure ends the turns of every
// worker.
class OutputTurns {
 public:
  // For `workers`, each with at most one block whose output is not yet written, writing to
  // `files`.
  OutputTurns(unsigned workers, RunFiles& files);

  // Writes `bytes`, a part of the output of the block of `ticket` that does not fit its worker's
  // buffer, once every block before it is written; the block then holds the turn until it is
  // handed in. False if the run has failed.
  bool write_in_turn(std::uint64_t ticket, std::span<const char> bytes);

  // The rest of the output of the block of `ticket`, converted whole: written now if it is its
  // turn, with the blocks after it already handed in; else left to the worker that holds the turn,
  // and `bytes` must stay as they are until wait_written() returns. `codec` is told its output is
  // written once it is. False if the run has failed.
  bool hand_in(std::uint64_t ticket, std::span<const char> bytes, WorkerCodec& codec);

  // Waits until the output handed in for `ticket` is written. False if the run has failed.
  bool wait_written(std::uint64_t ticket);

  // Ends the run with `failure`, unless it has failed already.
  void fail(const Failure& failure);
  bool failed();
  Transferred failure();

 private:
  // What the worker of a block in hand is doing, as the turns see it.
  enum class Doing {
    converting,        // or holding the turn, writing its own output
    waiting_for_turn,  // to write a part of its output that does not fit its buffer
    handed_in,         // waiting for its output to be written
    written,
  };
  // A block in hand: tickets from turn_ on, one for each worker at most, so that each has a slot of
  // its own among `workers`.
  struct Slot {
    std::uint64_t ticket = 0;
    Doing doing = Doing::written;
    std::span<const char> bytes;
    WorkerCodec* codec = nullptr;
    std::condition_variable wake;  // the block's worker, waiting for its turn or its output
  };

  Slot& slot_of(std::uint64_t ticket) { return slots_[ticket % workers_]; }
  bool wait_turn(std::uint64_t ticket);
  bool write_from(std::uint64_t ticket, std::span<const char> bytes, WorkerCodec& codec);
  bool write(std::span<const char> bytes);

  RunFiles& files_;
  const unsigned workers_;
  std::mutex mutex_;
  // The ticket of the block written now, or to be written next: changed under the lock.
  std::atomic<std::uint64_t> turn_ = 0;
  Transferred failure_;
  std::unique_ptr<Slot[]> slots_;
};

}  // namespace console
