#include "command_line/quoting.hpp"

#include <algorithm>

namespace console {
namespace {

// Printable in the C locale: the bytes of a name outside it are escaped.
bool is_printable(char c) { return c >= ' ' && c <= '~'; }

// A byte within $'...': a control character's C escape, else three octal digits.
std::string escaped(char c) {
  constexpr std::string_view controls = "\a\b\t\n\v\f\r";
  constexpr std::string_view letters = "abtnvfr";
  if (const auto at = controls.find(c); at != std::string_view::npos) {
    return {'\\', letters[at]};
  }
  const auto byte = static_cast<unsigned char>(c);
  return {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
          static_cast<char>('0' + (byte & 7))};
}

// Whether a shell would take `name` for more or other than the word it is: empty, or holding a
// byte that would not print or a character the shell treats as special (the colon too, which
// messages put after a name), or beginning with one that is special there ('#', '~'), or a brace
// alone.
bool needs_quotes(std::string_view name) {
  constexpr std::string_view specials = " !\"$&'()*:;<=>?[\\^`|";
  if (name.empty() || name == "{" || name == "}" || name[0] == '#' || name[0] == '~') return true;
  return std::any_of(name.begin(), name.end(), [&](char c) {
    return !is_printable(c) || specials.find(c) != std::string_view::npos;
  });
}

// Whether `name` reads the same between double quotes, in a shell and in C alike: letters,
// digits, a few marks, and the characters special only at the start of a word.
bool stands_in_double_quotes(std::string_view name) {
  constexpr std::string_view marks = " %'+,-./:@]_";
  for (std::size_t k = 0; k < name.size(); ++k) {
    const char c = name[k];
    const bool alphanumeric =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alphanumeric && marks.find(c) == std::string_view::npos &&
        !(k == 0 && (c == '#' || c == '~'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string quoted_name(std::string_view name) {
  if (!needs_quotes(name)) return std::string(name);
  // A single quote reads more easily between double quotes than closed and escaped: "it's".
  if (name.find('\'') != std::string_view::npos && stands_in_double_quotes(name)) {
    return '"' + std::string(name) + '"';
  }
  return shell_quoted(name);
}

std::string shell_quoted(std::string_view name) {
  // Single quotes hold printable runs; a run of other bytes closes them for a $'...' of its own,
  // and a single quote is written \' between them.
  std::string quoted = "'";
  bool open = true;
  for (std::size_t k = 0; k < name.size();) {
    if (name[k] == '\'') {
      quoted += open ? "'\\''" : "\\''";
      open = true;
      ++k;
    } else if (is_printable(name[k])) {
      if (!open) quoted += '\'';
      open = true;
      quoted += name[k++];
    } else {
      quoted += open ? "'$'" : "$'";
      for (; k < name.size() && !is_printable(name[k]); ++k) quoted += escaped(name[k]);
      quoted += '\'';
      open = false;
    }
  }
  if (open) quoted += '\'';
  return quoted;
}

}  // namespace console
