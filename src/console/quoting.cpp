#include "console/quoting.hpp"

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

}  // namespace

std::string quoted_name(std::string_view name) {
  return std::all_of(name.begin(), name.end(), is_printable) ? std::string(name)
                                                             : shell_quoted(name);
}

std::string shell_quoted(std::string_view name) {
  // Single quotes hold printable runs; a run of other bytes closes them for a $'...' of its own.
  std::string quoted = "'";
  bool escapes_last = false;
  for (std::size_t k = 0; k < name.size();) {
    escapes_last = !is_printable(name[k]);
    if (!escapes_last) {
      quoted += name[k] == '\'' ? std::string("'\\''") : std::string(1, name[k]);
      ++k;
      continue;
    }
    quoted += "'$'";
    for (; k < name.size() && !is_printable(name[k]); ++k) quoted += escaped(name[k]);
    quoted += "''";
  }
  // Escapes at the end need no quotes opened after them.
  if (escapes_last) {
    quoted.pop_back();
  } else {
    quoted += '\'';
  }
  return quoted;
}

}  // namespace console
