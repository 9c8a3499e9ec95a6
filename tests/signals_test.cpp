// The one owner of the signal dispositions: what it takes while anything is registered, and what
// it gives back, whatever the order in which the registrations end.

#include "files/signals.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

namespace {

// What each signal does now, by handler.
std::vector<void (*)(int)> dispositions() {
  std::vector<void (*)(int)> handlers;
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    struct sigaction now {};
    handlers.push_back(::sigaction(signal, nullptr, &now) == 0 ? now.sa_handler : nullptr);
  }
  return handlers;
}

void (*disposition(int signal))(int) {
  return dispositions()[static_cast<std::size_t>(signal - 1)];
}

int erase_nothing() { return -1; }
void go_on(int) {}

TEST(Signals, AreGivenBackAsTheyWereWhicheverRegistrationEndsLast) {
  ::signal(SIGUSR2, SIG_IGN);  // as nohup leaves SIGHUP: ignored from the start
  const auto before = dispositions();
  for (const bool removal_first : {true, false}) {
    auto removal = std::make_unique<console::FileRemoval>();
    auto erasure =
        std::make_unique<console::LineErasure>(console::LineOnSignals{erase_nothing, go_on});
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGTSTP}) {
      EXPECT_NE(disposition(signal), SIG_DFL) << signal;
    }
    EXPECT_EQ(disposition(SIGUSR2), SIG_IGN);
    EXPECT_EQ(disposition(SIGCHLD), before[SIGCHLD - 1]);
    if (removal_first) {
      removal.reset();
      EXPECT_NE(disposition(SIGINT), SIG_DFL) << "the erasure still needs it";
      erasure.reset();
    } else {
      erasure.reset();
      EXPECT_NE(disposition(SIGINT), SIG_DFL) << "the removal still needs it";
      removal.reset();
    }
    EXPECT_EQ(dispositions(), before) << (removal_first ? "removal first" : "erasure first");
  }
}

}  // namespace
