#pragma once

namespace console {

// The program's standard streams, held from start to exit.

// Called first: a standard stream the program was started with closed (descriptor 0, 1 or 2) is
// opened on /dev/null the other way round, read-only for an output and write-only for standard
// input, so that no file the program opens takes its number and every use of it still fails, as
// it would closed, with EBADF. std::cout then writes to descriptor 1 through a buffer that keeps
// the first write's failure.
void hold_standard_streams();

// Whether standard stream `fd` was closed when the program started: it is no file's stream.
bool stream_was_closed(int fd);

// Called last: writes out what std::cout holds and closes standard output. Returns `status`, or 1
// after telling on standard error that a write or the close failed ("qpconv: write error: No space
// left on device"); nothing is told when the reader has gone (EPIPE), as for a conversion.
int close_standard_output(int status);

}  // namespace console
