#pragma once

namespace console {

// The menu: the banner, then a direction asked for and its run (runs.hpp), again and again until
// the reply is neither 1 nor 2 or standard input ends. Returns the exit status: 0 when every
// conversion asked for succeeded, 1 when any failed or standard input ended inside one.
int run_menu();

}  // namespace console
