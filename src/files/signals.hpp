#pragma once

#include <string>

namespace console {

// The one owner of the program's signal dispositions. What has to be undone before a signal ends
// the program registers here for as long as it lasts: an output's replacement, whose file is
// removed (FileRemoval), and the progress line, which is erased (LineErasure). While anything is
// registered, the signals that would end the program (all but SIGKILL, which cannot be caught)
// and Ctrl-Z's SIGTSTP are taken: each undoes what is registered, then ends or stops the program
// as it would have. What they did before is kept in one table and put back when the last
// registration ends, whatever the order in which the registrations end. A signal the program was
// started to ignore (nohup), or one another handler watches (a sanitizer's), is left as it is.

// Called first: a reader that goes away makes a write fail, which is told, instead of ending the
// program unannounced (SIGPIPE is ignored).
void ignore_broken_pipes();

// While it lives, the signals that end the program remove the file set, if any, before they do.
// One at a time.
class FileRemoval {
 public:
  FileRemoval();
  FileRemoval(const FileRemoval&) = delete;
  FileRemoval& operator=(const FileRemoval&) = delete;
  ~FileRemoval();

  // The file to remove: `name` in the folder `folder`, a descriptor that stays open meanwhile.
  void set_file(int folder, const std::string& name);
};

// What the progress line does when a signal comes; both are async-signal-safe.
struct LineOnSignals {
  // Erases the line, if one is on the screen: the terminal it was on, else -1.
  int (*erase)();
  // The program goes on after a stop (Ctrl-Z, then fg or bg) that erased it from `terminal`.
  void (*continued)(int terminal);
};

// While it lives, the signals that end or stop the program erase the line first. One at a time.
class LineErasure {
 public:
  explicit LineErasure(LineOnSignals line);
  LineErasure(const LineErasure&) = delete;
  LineErasure& operator=(const LineErasure&) = delete;
  ~LineErasure();
};

// Holds back the signals taken that end the program, on every thread, while it lives: one that
// comes meanwhile is acted on after. A fault's signal is not held: the faulting instruction would
// only fault again.
class SignalsHeld {
 public:
  SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld();
};

}  // namespace console
