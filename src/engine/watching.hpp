#pragma once

#include <chrono>

namespace console {

// The longest a worker watches for what it waits for before it sleeps: a sleeping thread takes
// tens of microseconds to wake (25 on the machine of the README's figures), where a block takes a
// few hundred to convert, and a worker's wait is mostly for a block that another converts.
inline constexpr std::chrono::milliseconds watched{1};

// Lets the processor know the thread only watches memory (and its other hardware thread run).
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Watches until `done()`, for `watched` at most: whether it came.
template <class Done>
bool watch_for(Done done) {
  const auto until = std::chrono::steady_clock::now() + watched;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    relax();
  }
  return true;
}

}  // namespace console
