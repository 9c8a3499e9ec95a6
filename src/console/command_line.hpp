#pragma once

namespace console {

// The program as a command for scripts and pipelines:
//   qpconv -e|--encode [INPUT [OUTPUT]]    qpconv -d|--decode [INPUT [OUTPUT]]
// A missing INPUT or OUTPUT, or "-", is standard input or output. Failures are told on standard
// error as "qpconv: NAME: reason"; nothing is said on success. Returns the exit status: 0 on
// success, 1 on a failure, 2 for a wrong command line.
int run_command(int argc, char** argv);

}  // namespace console
