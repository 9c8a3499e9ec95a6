#pragma once

namespace console {

// The program as a command for scripts and pipelines:
//   qpconv -e|--encode [OPTION]... [INPUT [OUTPUT]]
//   qpconv -d|--decode [OPTION]... [INPUT [OUTPUT]]
// the options read by getopt_long and choosing the codec's. A missing INPUT or OUTPUT, or "-", is
// standard input or output. Failures are told on standard error as "qpconv: NAME: reason", and
// with --strict each fault of the input as "qpconv: NAME:LINE:COLUMN: what"; nothing is said on
// success. Returns the exit status: 0 on success, 1 on a failure or a fault found, 2 for a wrong
// command line.
int run_command(int argc, char** argv);

}  // namespace console
