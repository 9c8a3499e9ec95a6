#pragma once

#include <string>

namespace console {

// While the program writes a file of its own in place of an output, the signals that would end
// it (all but SIGKILL, which cannot be caught) remove that file first, then end it as they would
// have. A signal the program was started to ignore stays ignored.

// Whether `signal` ends the program unless handled: all but the few whose default is to do
// nothing or to stop it.
bool ends_the_program(int signal);
// Whether `signal` tells of a fault in the program itself, which may not wait: the faulting
// instruction would only fault again.
bool is_fault(int signal);

// Takes the ending signals, before the file is made.
void take_ending_signals();
// The file they remove: `name` in the folder `folder`, a descriptor.
void remove_on_signals(int folder, const std::string& name);
// Gives them back as they were, the file gone or in place.
void signals_as_before();

// Holds back the signals taken, on every thread, while it lives: one that comes meanwhile is acted
// on after.
class SignalsHeld {
 public:
  SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld();
};

}  // namespace console
