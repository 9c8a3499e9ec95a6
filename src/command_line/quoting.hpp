#pragma once

#include <string>
#include <string_view>

namespace console {

// Names as the command line's messages show them, as GNU tools show them: a name a shell would
// read as the word it is stands as it is (letter.txt); any other is quoted as a shell reads it
// back: 'my letter.txt', '', "it's", and each byte a terminal would not print written as an
// escape: 'caf'$'\351', 'a'$'\n''b'. So a name can neither split a one-line message nor send an
// escape sequence to the terminal, and the message still tells exactly which file it was.
std::string quoted_name(std::string_view name);

// `name` quoted as above even when it is all printable: 'extra.txt'.
std::string shell_quoted(std::string_view name);

}  // namespace console
