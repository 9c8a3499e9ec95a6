/*
 * Loops between the menu prompt and the chosen conversion run, folding how each run ended into one
 * exit status.
 */
#include "dialogue/menu.hpp"

#include <iostream>
#include <string_view>

#include "dialogue/replies.hpp"
#include "dialogue/runs.hpp"

namespace console {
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

}  // namespace

int run_menu() {
  std::cout << banner;
  bool all_converted = true;
  for (;;) {
    std::cout << menu;
    const auto choose = ask_number("Choose: ");
    std::cout << "\n\n";
    // An empty reply (no number, or input ended) differs from both 1 and 2, so it leaves as 0
    // does, with the status unchanged.
    if (choose != 1 && choose != 2) break;
    const auto end = choose == 1 ? N_to_QP() : QP_to_N();
    // One failed run keeps this false even if later runs succeed. It is set before the break
    // below, so input ending inside a run gives 1.
    all_converted = all_converted && end == RunEnd::converted;
    if (end == RunEnd::input_ended) break;
  }
  return all_converted ? 0 : 1;
}

}  // namespace console
