#pragma once

#include <string>
#include <string_view>

namespace console {

// Names as the command line's messages show them. A name of printable characters stands as it
// is; any other is quoted as a shell reads it back, each byte a terminal would not print written
// as an escape: 'caf'$'\351', 'a'$'\n''b'. So a name can neither split a one-line message nor send
// an escape sequence to the terminal, and the message still tells exactly which file it was.
std::string quoted_name(std::string_view name);

// `name` quoted as above even when it is all printable: 'extra.txt'.
std::string shell_quoted(std::string_view name);

}  // namespace console
