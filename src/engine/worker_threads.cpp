#include "engine/worker_threads.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

namespace console {

WorkerThreads& WorkerThreads::of_process() {
  static WorkerThreads& threads = *new WorkerThreads;
  return threads;
}

unsigned WorkerThreads::start(unsigned count, std::function<void(unsigned)> job) {
  const std::lock_guard lock(mutex_);
  try {
    for (; threads_ < count; ++threads_) {
      std::thread([this, k = threads_, seen = jobs_] { park(k, seen); }).detach();
    }
  } catch (const std::system_error&) {
    // No more threads to be had: those there share the work.
  }
  job_ = std::move(job);
  running_ = busy_ = std::min(count, threads_);
  ++jobs_;
  started_.notify_all();
  return running_;
}

void WorkerThreads::wait() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return busy_ == 0; });
}

// The life of thread `k`, started after `seen` jobs.
void WorkerThreads::park(unsigned k, std::uint64_t seen) {
  std::unique_lock lock(mutex_);
  for (;;) {
    started_.wait(lock, [&] { return jobs_ != seen; });
    seen = jobs_;
    if (k >= running_) continue;
    lock.unlock();
    job_(k);
    lock.lock();
    if (--busy_ == 0) done_.notify_one();
  }
}

}  // namespace console
