#include "engine/output_turns.hpp"

#include "engine/watching.hpp"

namespace console {

OutputTurns::OutputTurns(unsigned workers, RunFiles& files)
    : files_(files), workers_(workers), slots_(std::make_unique<Slot[]>(workers)) {}

bool OutputTurns::write_in_turn(std::uint64_t ticket, std::span<const char> bytes) {
  return wait_turn(ticket) && write(bytes);
}

bool OutputTurns::hand_in(std::uint64_t ticket, std::span<const char> bytes, WorkerCodec& codec) {
  {
    const std::lock_guard lock(mutex_);
    if (failure_) return false;
    if (turn_ != ticket) {
      Slot& slot = slot_of(ticket);
      slot.ticket = ticket;
      slot.doing = Doing::handed_in;
      slot.bytes = bytes;
      slot.codec = &codec;
      return true;
    }
  }
  return write_from(ticket, bytes, codec);
}

bool OutputTurns::wait_written(std::uint64_t ticket) {
  // The turn passes a block once it is written.
  const auto written = [&] { return turn_.load(std::memory_order_acquire) > ticket; };
  watch_for(written);
  std::unique_lock lock(mutex_);
  slot_of(ticket).wake.wait(lock, [&] { return written() || failure_; });
  return !failure_;
}

void OutputTurns::fail(const Failure& failure) {
  const std::lock_guard lock(mutex_);
  if (!failure_) failure_ = failure;
  for (unsigned k = 0; k < workers_; ++k) slots_[k].wake.notify_one();
}

bool OutputTurns::failed() {
  const std::lock_guard lock(mutex_);
  return failure_.has_value();
}

Transferred OutputTurns::failure() {
  const std::lock_guard lock(mutex_);
  return failure_;
}

bool OutputTurns::wait_turn(std::uint64_t ticket) {
  std::unique_lock lock(mutex_);
  Slot& slot = slot_of(ticket);
  slot.ticket = ticket;
  slot.doing = Doing::waiting_for_turn;
  slot.wake.wait(lock, [&] { return turn_ == ticket || failure_; });
  slot.doing = Doing::converting;
  return !failure_;
}

// Writes the output of the block of `ticket`, which holds the turn, then that of each block after
// it already handed in, passing the turn on after each.
bool OutputTurns::write_from(std::uint64_t ticket, std::span<const char> bytes,
                             WorkerCodec& codec) {
  for (WorkerCodec* told = &codec;;) {
    if (!write(bytes)) return false;
    told->output_written();
    const std::lock_guard lock(mutex_);
    Slot& done = slot_of(ticket);
    if (done.ticket == ticket && done.doing == Doing::handed_in) {
      done.doing = Doing::written;
      done.wake.notify_one();
    }
    if (failure_) return false;
    turn_ = ++ticket;
    Slot& next = slot_of(ticket);
    // A block not read yet, or still being converted, is written by its own worker.
    if (next.ticket != ticket) return true;
    if (next.doing == Doing::waiting_for_turn) next.wake.notify_one();
    if (next.doing != Doing::handed_in) return true;
    bytes = next.bytes;
    told = next.codec;
  }
}

bool OutputTurns::write(std::span<const char> bytes) {
  const auto failure = files_.write_all(bytes);
  if (failure) fail(*failure);
  return !failure;
}

}  // namespace console
