#include <csignal>
#include <iostream>
#include <string_view>

#include "command_line/codec_path.hpp"
#include "command_line/command_line.hpp"
#include "dialogue/replies.hpp"
#include "dialogue/runs.hpp"
#include "files/standard_streams.hpp"

namespace {

constexpr std::string_view banner =
    "**********************************************\n"
    "*                                            *\n"
    "*     8-bit text <-> Quoted-Printable        *\n"
    "*                                            *\n"
    "**********************************************\n"
    "\n";

constexpr std::string_view menu =
    "(1) 8 bits character -> Quoted Printable\n"
    "(2) Quoted Printable -> 8 bits character\n"
    "(0) Exit\n";

// The menu's exit status is 0 when every conversion asked for succeeded, 1 when any failed or
// standard input ended inside one.
int run_menu() {
  std::cout << banner;
  bool all_converted = true;
  for (;;) {
    std::cout << menu;
    const auto choose = console::ask_number("Choose: ");
    std::cout << "\n\n";
    if (choose != 1 && choose != 2) break;
    const auto end = choose == 1 ? console::N_to_QP() : console::QP_to_N();
    all_converted = all_converted && end == console::RunEnd::converted;
    if (end == console::RunEnd::input_ended) break;
  }
  return all_converted ? 0 : 1;
}

}  // namespace

// With arguments, the program is a command (command_line.hpp); without, it is the menu.
int main(int argc, char** argv) {
  console::hold_standard_streams();
  // A reader that goes away makes the write fail, which is reported, instead of ending the
  // program unannounced.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc > 1) return console::close_standard_output(console::run_command(argc, argv));
  // A codec path forced that this processor does not run ends the menu before it starts.
  if (const auto ignored = console::ignored_codec_path()) {
    std::cerr << *ignored << '\n';
    return console::close_standard_output(2);
  }
  return console::close_standard_output(run_menu());
}
