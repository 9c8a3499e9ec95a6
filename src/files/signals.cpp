#include "files/signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <mutex>

namespace console {
namespace {

// The signals that end the program by default: every one but these.
constexpr int not_ending[] = {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGTSTP,
                              SIGTTIN, SIGTTOU, SIGURG,  SIGWINCH};

bool ends_the_program(int signal) {
  return std::find(std::begin(not_ending), std::end(not_ending), signal) == std::end(not_ending);
}

bool is_fault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE ||
         signal == SIGTRAP || signal == SIGSYS;
}

// The registrations, counted under the lock, and the signals taken while there are any. Only a
// signal left at its default is taken, so the default is what it is given back.
std::mutex registering;
int registrations = 0;
sigset_t taken;

// The file a signal removes: a name in a folder. The name is written before the folder is
// published, and only then may a handler read it.
std::atomic<int> removal_folder{-1};
char removal_name[32];

// The progress line's, while it is registered.
std::atomic<int (*)()> erase_line{nullptr};
std::atomic<void (*)(int)> line_continued{nullptr};
static_assert(std::atomic<int (*)()>::is_always_lock_free, "read by a signal handler");

// While signals are held (SignalsHeld), one that comes waits here: 0 while none has come, -1 when
// they are not held.
std::atomic<int> held_signal{-1};

// Whether `signal` is to wait until the signals are no longer held; the first to come waits, and
// any other after it is dropped.
bool held_back(int signal) {
  int none = 0;
  return !is_fault(signal) && (held_signal.compare_exchange_strong(none, signal) || none > 0);
}

extern "C" void undo_and_end(int signal) {
  const int error = errno;
  if (const auto erase = erase_line.load()) erase();
  if (!held_back(signal)) {
    if (const int folder = removal_folder.load(); folder >= 0) ::unlinkat(folder, removal_name, 0);
    ::signal(signal, SIG_DFL);
    ::raise(signal);  // delivered when the handler returns: the program ends as the signal ends it
  }
  errno = error;
}

// Ctrl-Z: the program stops here, as it would have, until it is continued (fg or bg).
extern "C" void undo_and_stop(int signal) {
  const int error = errno;
  const auto erase = erase_line.load();
  const int terminal = erase != nullptr ? erase() : -1;
  struct sigaction ours {};
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  ::sigaction(signal, &stop, &ours);
  // Held back while this handler runs: let through, the signal stops the program at once.
  ::raise(signal);
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &stopping, nullptr);
  ::sigaction(signal, &ours, nullptr);
  if (const auto continued = line_continued.load(); continued != nullptr && terminal >= 0) {
    continued(terminal);
  }
  errno = error;
}

void take_signals() {
  sigemptyset(&taken);
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    struct sigaction now {};
    if ((!ends_the_program(signal) && signal != SIGTSTP) ||
        ::sigaction(signal, nullptr, &now) != 0) {
      continue;
    }
    // Only a signal at its default: one ignored or watched by another handler is left as it is.
    if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL) continue;
    struct sigaction undo {};
    sigemptyset(&undo.sa_mask);
    undo.sa_handler = signal == SIGTSTP ? undo_and_stop : undo_and_end;
    // A stop and its continuing interrupt no system call.
    undo.sa_flags = signal == SIGTSTP ? SA_RESTART : 0;
    if (::sigaction(signal, &undo, nullptr) == 0) sigaddset(&taken, signal);
  }
}

void give_signals_back() {
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    if (sigismember(&taken, signal) == 1) ::signal(signal, SIG_DFL);
  }
  sigemptyset(&taken);
}

void enter() {
  const std::lock_guard lock(registering);
  if (registrations++ == 0) take_signals();
}

void leave() {
  const std::lock_guard lock(registering);
  if (--registrations == 0) give_signals_back();
}

}  // namespace

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

FileRemoval::FileRemoval() { enter(); }

FileRemoval::~FileRemoval() {
  removal_folder = -1;
  leave();
}

void FileRemoval::set_file(int folder, const std::string& name) {
  std::strncpy(removal_name, name.c_str(), sizeof removal_name - 1);
  removal_folder = folder;
}

LineErasure::LineErasure(LineOnSignals line) {
  line_continued = line.continued;
  erase_line = line.erase;
  enter();
}

LineErasure::~LineErasure() {
  erase_line = nullptr;
  line_continued = nullptr;
  leave();
}

SignalsHeld::SignalsHeld() { held_signal = 0; }

SignalsHeld::~SignalsHeld() {
  if (const int signal = held_signal.exchange(-1); signal > 0) undo_and_end(signal);
}

}  // namespace console
