#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

// The dialogue on standard input and output. A reply is one white-space-delimited token, so
// replies may be typed ahead on one line; each prompt is on the screen before the program waits.

// Whether the dialogue is held at a terminal: standard input and standard output both are one.
bool at_terminal();

// Writes `prompt` and reads a decimal integer. Nothing when the reply is not a number, does not fit
// in 16 bits, or standard input has ended.
std::optional<std::int16_t> ask_number(std::string_view prompt);

// Writes `prompt` and reads a file name, which may be quoted as a shell quotes a word (see
// words.hpp); at a terminal a leading '~' is expanded as a shell does. Nothing when standard
// input has ended.
std::optional<std::string> ask_name(std::string_view prompt);

}  // namespace console
