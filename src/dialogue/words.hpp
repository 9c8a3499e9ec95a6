#pragma once

#include <cstddef>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

namespace console {

// A reply word as a shell reads one: white space ends it, except where it is quoted. "my
// letter.txt", 'my letter.txt' and my\ letter.txt are one word. Outside quotes a backslash
// escapes a blank, a quote or a backslash; inside double quotes, a double quote or a backslash;
// inside single quotes nothing. Any other backslash stands for itself. A quote left open ends
// with the line. A word without quotes or backslashes is read as it stands.
struct Word {
  std::string text;
  // The word begins with a '~' that is not quoted, which a shell would expand.
  bool tilde = false;
};

// Skips white space, then reads one word and leaves the byte after it unread; nothing when the
// input ends first. `open_quote` is a quote already open before the first byte.
std::optional<Word> read_word(std::streambuf& in, char open_quote = 0);

// Whether `text` holds a word: anything but the white space between words.
bool holds_word(std::string_view text);

// Whether the byte at `at` in `line` is quoted or escaped, as read_word reads the line, and so
// does not end a word.
bool is_quoted_at(std::string_view line, std::size_t at);

// The characters that must be quoted for read_word to take `name` whole, within `open_quote`
// (none, or ' or ") where it is to stand.
std::string quote_word(const std::string& name, char open_quote = 0);

}  // namespace console
