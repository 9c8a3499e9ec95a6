#include "engine/progress.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "files/system.hpp"

namespace console {
namespace {

using namespace std::chrono_literals;

constexpr auto first_shown = 1s;
constexpr auto redrawn_every = 250ms;

// The line is drawn with the escapes of a VT100, which every terminal in use understands.
// Opening it: a line below the cursor is made, scrolling the screen if the cursor is on the last
// one (index, then reverse index, keeps the cursor where it is); the cursor is saved, and goes
// down onto the new line.
constexpr std::string_view open_line = "\033D\033M\0337\033D";
// Each drawing: the text from the line's start, and the rest of the line cleared.
constexpr std::string_view line_start = "\r";
constexpr std::string_view clear_rest = "\033[K";
// Erasing: the line cleared, and the cursor back where it was saved.
constexpr std::string_view erase_line = "\r\033[K\0338";

// A line that cannot be shown is no failure of the run: it is left as it is.
void show(int terminal, std::string_view text) { write_to(terminal, text); }

// The terminal the line is on, while it is on the screen; -1 when none is.
std::atomic<int> shown_on{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read by a signal handler");
// The terminal the line was erased from when the program was stopped (Ctrl-Z), to be drawn
// again once it goes on in the terminal's foreground; -1 when there is none.
std::atomic<int> stopped_on{-1};

// The line's part in the signals' handlers (LineOnSignals), and the erasing at the end of a run.
int erase_shown_line() {
  const int terminal = shown_on.exchange(-1);
  if (terminal >= 0) show(terminal, erase_line);
  return terminal;
}

void continued_after_stop(int terminal) { stopped_on = terminal; }

// A terminal that says it cannot move its cursor (TERM unset or "dumb", as in an editor's shell
// window) would show the escapes as they are.
bool moves_its_cursor() {
  const char* const term = std::getenv("TERM");
  return term != nullptr && *term != 0 && std::string_view(term) != "dumb";
}

// The terminal's width in characters; 0 if it does not say.
std::size_t columns_of(int terminal) {
  winsize size{};
  return ::ioctl(terminal, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// 123 B, 45.6 KiB, 7.8 MiB, 1.2 GiB.
std::string in_units(double bytes) {
  const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(units)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

}  // namespace

ProgressLine::ProgressLine(int fd, std::uint64_t size)
    : fd_(fd >= 0 && moves_its_cursor() ? fd : -1),
      size_(size),
      start_(Clock::now()),
      next_(start_ + first_shown) {}

ProgressLine::~ProgressLine() {
  if (!on_signals_) return;
  erase_shown_line();
  stopped_on = -1;
}

void ProgressLine::draw(std::uint64_t read) {
  // Erased by a signal whose ending is put off (by a handler that holds it back): stays erased.
  // Erased when the program stopped: drawn again below the cursor once it goes on in the
  // terminal's foreground, not over the shell's prompt when it goes on in the background.
  if (on_signals_ && shown_on < 0) {
    if (stopped_on < 0 || ::tcgetpgrp(fd_) != ::getpgrp()) return;
    stopped_on = -1;
    open();
  }
  const auto now = Clock::now();
  next_ = now + redrawn_every;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double speed = static_cast<double>(read) / seconds;
  std::string text = in_units(static_cast<double>(read)) + " read";
  if (size_ > 0 && read <= size_) {
    const double left = static_cast<double>(size_ - read) / (speed > 0 ? speed : 1);
    char done[48];
    std::snprintf(done, sizeof done, ", %.0f%%, %.0f s left",
                  100.0 * static_cast<double>(read) / static_cast<double>(size_), left);
    text += done;
  }
  text += ", " + in_units(speed) + "/s";
  // Asked at every drawing, so that the line follows the terminal as it is resized. The last
  // column stays free: a character there would wrap the cursor onto the next row on some.
  if (const auto columns = columns_of(fd_); columns > 0 && text.size() >= columns) {
    text.resize(columns - 1);
  }
  if (!on_signals_) {
    on_signals_.emplace(LineOnSignals{erase_shown_line, continued_after_stop});
    open();
  }
  show(fd_, std::string(line_start) + text + std::string(clear_rest));
}

void ProgressLine::open() {
  show(fd_, open_line);
  shown_on = fd_;
}

}  // namespace console
