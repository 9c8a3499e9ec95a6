#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace console {

// The threads that the runs on several workers share, one owner for the process: started when a
// run first needs them, parked between runs and left parked at the exit. A run so pays neither for
// starting them again nor for ending them, which costs more than it seems: a thread that ends
// gives its stack's pages back, which stops every processor the process runs on to forget them.
class WorkerThreads {
 public:
  // The process's, never destroyed.
  static WorkerThreads& of_process();

  // Runs `job(k)` for k from 0 on `count` threads at once, starting those the process lacks; on
  // fewer where the system starts no more. The threads begin together, once all are there. Returns
  // how many run it; wait() must follow before the next start.
  unsigned start(unsigned count, std::function<void(unsigned)> job);
  // Waits until every thread of the last start is done with its job.
  void wait();

 private:
  WorkerThreads() = default;
  void park(unsigned k, std::uint64_t seen);

  std::mutex mutex_;
  std::condition_variable started_;  // the threads, told of a new job
  std::condition_variable done_;     // the thread waiting for the job's end
  std::function<void(unsigned)> job_;
  std::uint64_t jobs_ = 0;  // jobs started so far
  unsigned threads_ = 0;    // threads started so far
  unsigned running_ = 0;    // threads that the job has, from 0
  unsigned busy_ = 0;       // of those, the ones not yet done with it
};

}  // namespace console
