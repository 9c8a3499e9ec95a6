/*
 * Shows a banner once, then repeats a menu, reads a number and hands it to start(), which runs one
 * of two conversions. What start() returns decides whether the menu comes round again.
 */
#include <cstdint>
#include <iostream>
#include <optional>
#include <string_view>

#include "console/console.hpp"
#include "console/runs.hpp"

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

// Runs the chosen conversion; false when the program is to end.
bool start(std::optional<std::int16_t> choose) {
  if (choose == 1) return console::N_to_QP();
  if (choose == 2) return console::QP_to_N();
  // Reached for 0, for an unlisted number such as 7, and when there is no number at all.
  return false;
}

}  // namespace

int main() {
  std::cout << banner;
  for (bool more = true; more;) {
    std::cout << menu;
    const auto choose = console::ask_number("Choose: ");
    std::cout << "\n\n";
    more = start(choose);
  }
  return 0;
}
