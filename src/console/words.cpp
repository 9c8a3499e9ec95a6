#include "console/words.hpp"

#include <string_view>

namespace console {
namespace {

constexpr auto end = std::streambuf::traits_type::eof();

// The white space that separates words: space, tab, LF, vertical tab, form feed and CR.
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_quote(int c) { return c == '\'' || c == '"'; }

// What a backslash escapes, within `quote`.
bool is_escapable(int c, char quote) {
  if (quote == '\'') return false;
  if (quote == '"') return c == '"' || c == '\\';
  return c == ' ' || c == '\t' || is_quote(c) || c == '\\';
}

}  // namespace

std::optional<Word> read_word(std::streambuf& in, char open_quote) {
  while (is_space(in.sgetc())) in.sbumpc();
  if (in.sgetc() == end) return std::nullopt;
  Word word;
  word.tilde = open_quote == 0 && in.sgetc() == '~';
  char quote = open_quote;
  for (int c; (c = in.sgetc()) != end && (quote ? c != '\n' : !is_space(c));) {
    in.sbumpc();
    if (quote != 0 && c == quote) {
      quote = 0;
    } else if (quote == 0 && is_quote(c)) {
      quote = static_cast<char>(c);
    } else if (c == '\\' && is_escapable(in.sgetc(), quote)) {
      word.text += static_cast<char>(in.sbumpc());
    } else {
      word.text += static_cast<char>(c);
    }
  }
  return word;
}

std::string quote_word(const std::string& name, char open_quote) {
  std::string quoted;
  for (const char c : name) {
    if (open_quote == '\'' && c == '\'') {
      quoted += "'\\''";  // leave the quotes for an escaped quote, then open them again
      continue;
    }
    if (is_escapable(static_cast<unsigned char>(c), open_quote)) quoted += '\\';
    quoted += c;
  }
  return quoted;
}

}  // namespace console
