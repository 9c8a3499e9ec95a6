#include "files/signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

namespace console {
namespace {

// The ending signals given to the removal of a replacement, and what they did before, to be
// restored once it is gone.
sigset_t signals_taken;
struct sigaction earlier_actions[NSIG];

// The replacement a signal must remove: a name in a folder. The name is written before the
// folder is published, and only then may a handler read it.
std::atomic<int> removal_folder{-1};
char removal_name[32];

// While signals are held (SignalsHeld), one that comes waits here: 0 while none has come, -1 when
// they are not held.
std::atomic<int> held_signal{-1};

extern "C" void remove_and_end(int signal) {
  int none = 0;
  if (!is_fault(signal) && (held_signal.compare_exchange_strong(none, signal) || none > 0)) return;
  if (const int folder = removal_folder.load(); folder >= 0) ::unlinkat(folder, removal_name, 0);
  ::signal(signal, SIG_DFL);
  ::raise(signal);  // delivered when the handler returns: the program ends as the signal ends it
}

}  // namespace

// The signals that end the program by default: every one but these.
constexpr int not_ending[] = {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGTSTP,
                              SIGTTIN, SIGTTOU, SIGURG,  SIGWINCH};
bool ends_the_program(int signal) {
  return std::find(std::begin(not_ending), std::end(not_ending), signal) == std::end(not_ending);
}

// The signals of a fault in the program itself, which may not wait: the faulting instruction would
// only fault again.
bool is_fault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE ||
         signal == SIGTRAP || signal == SIGSYS;
}

void take_ending_signals() {
  struct sigaction remove {};
  remove.sa_handler = remove_and_end;
  sigemptyset(&remove.sa_mask);
  sigemptyset(&signals_taken);
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    auto& earlier = earlier_actions[signal];
    if (!ends_the_program(signal) || ::sigaction(signal, nullptr, &earlier) != 0) continue;
    // A signal the program was started to ignore (nohup) stays ignored, and one a handler of the
    // runtime watches (a sanitizer's) stays with it.
    if ((earlier.sa_flags & SA_SIGINFO) == 0 && earlier.sa_handler == SIG_DFL &&
        ::sigaction(signal, &remove, nullptr) == 0) {
      sigaddset(&signals_taken, signal);
    }
  }
}

void remove_on_signals(int folder, const std::string& name) {
  std::strncpy(removal_name, name.c_str(), sizeof removal_name - 1);
  removal_folder = folder;
}

void signals_as_before() {
  removal_folder = -1;
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    if (sigismember(&signals_taken, signal) == 1) {
      ::sigaction(signal, &earlier_actions[signal], nullptr);
    }
  }
  sigemptyset(&signals_taken);
}

SignalsHeld::SignalsHeld() { held_signal = 0; }

SignalsHeld::~SignalsHeld() {
  if (const int signal = held_signal.exchange(-1); signal > 0) remove_and_end(signal);
}

}  // namespace console
