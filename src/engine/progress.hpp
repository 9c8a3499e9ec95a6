#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "files/signals.hpp"

namespace console {

// A line on a terminal that shows a long run is getting on: from about a second into the run, a
// few times a second, the bytes read, the share done and the time left when the input's size is
// known, and the speed. It stands on a line of its own below the cursor, cut to the terminal's
// width, so that it overwrites nothing already on the screen, prompts typed ahead included; and
// it is erased when the run ends, or a signal ends the program, leaving the cursor where it was,
// so that the screen reads as if it had never been there. Ctrl-Z erases it too before the program
// stops, and it is drawn again when the program goes on in the terminal's foreground (fg).
class ProgressLine {
 public:
  // Shows the line on the terminal `fd`; on none if `fd` is -1, or if the terminal is one that
  // cannot move its cursor. `size` is the input's size, 0 if it is not known.
  ProgressLine(int fd, std::uint64_t size);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();

  // Called as the run reads: `read` bytes so far. Cheap unless the line is due to be redrawn.
  void operator()(std::uint64_t read) {
    if (fd_ >= 0 && Clock::now() >= next_) draw(read);
  }

 private:
  using Clock = std::chrono::steady_clock;

  void draw(std::uint64_t read);
  // Makes the line below the cursor, on which it is drawn.
  void open();

  int fd_;
  std::uint64_t size_;
  Clock::time_point start_;
  Clock::time_point next_;
  // From the first drawing on, when the line is opened below the cursor: signals erase it.
  std::optional<LineErasure> on_signals_;
};

}  // namespace console
