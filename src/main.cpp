#include <iostream>

#include "command_line/codec_path.hpp"
#include "command_line/command_line.hpp"
#include "dialogue/menu.hpp"
#include "files/signals.hpp"
#include "files/standard_streams.hpp"

// With arguments, the program is a command (command_line.hpp); without, it is the menu.
int main(int argc, char** argv) {
  console::hold_standard_streams();
  console::ignore_broken_pipes();
  if (argc > 1) return console::close_standard_output(console::run_command(argc, argv));
  // A codec path forced that this processor does not run ends the menu before it starts.
  if (const auto ignored = console::ignored_codec_path()) {
    std::cerr << *ignored << '\n';
    return console::close_standard_output(2);
  }
  return console::close_standard_output(console::run_menu());
}
