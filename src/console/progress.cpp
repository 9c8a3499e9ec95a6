/*
 * Keeps a single status line up to date on a descriptor, each drawing starting with a carriage
 * return to overwrite the one before. The widest line drawn so far is remembered, so that shorter
 * text is padded over it and the destructor can blank it out.
 */
#include "console/progress.hpp"

#include <unistd.h>

#include <cstdio>

#include "console/files.hpp"

namespace console {
namespace {

using namespace std::chrono_literals;

constexpr auto first_shown = 1s;
constexpr auto redrawn_every = 250ms;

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
    : fd_(fd), size_(size), start_(Clock::now()), next_(start_ + first_shown) {}

ProgressLine::~ProgressLine() {
  // Still 0 if nothing was ever drawn, so there is nothing to wipe.
  if (width_ == 0) return;
  std::string blank(width_ + 2, ' ');
  blank.front() = blank.back() = '\r';
  show(blank);
}

void ProgressLine::draw(std::uint64_t read) {
  const auto now = Clock::now();
  next_ = now + redrawn_every;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double speed = static_cast<double>(read) / seconds;
  std::string text = in_units(static_cast<double>(read)) + " read";
  // An unknown size (0) gets no estimate, nor does a file that grew past its size, where the
  // subtraction would wrap.
  if (size_ > 0 && read <= size_) {
    const double left = static_cast<double>(size_ - read) / (speed > 0 ? speed : 1);
    char done[48];
    std::snprintf(done, sizeof done, ", %.0f%%, %.0f s left",
                  100.0 * static_cast<double>(read) / static_cast<double>(size_), left);
    text += done;
  }
  text += ", " + in_units(speed) + "/s";
  // Spaces wipe out what a longer line before left.
  const std::size_t width = text.size();
  if (width < width_) text.append(width_ - width, ' ');
  width_ = std::max(width_, width);
  show("\r" + text);
}

void ProgressLine::show(const std::string& text) const {
  write_fully(
      text, [this](std::span<const char> rest) { return ::write(fd_, rest.data(), rest.size()); });
}

}  // namespace console
