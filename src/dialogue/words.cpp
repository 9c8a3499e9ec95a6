#include "dialogue/words.hpp"

#include <algorithm>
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

// What a byte of a reply is, read within `quote`.
enum class Reading { text, quote_mark, escape };

// Reads `c`, followed by `next`, within `quote`, which a quote mark opens or closes.
Reading read_byte(int c, int next, char& quote) {
  if (quote != 0 && c == quote) {
    quote = 0;
    return Reading::quote_mark;
  }
  if (quote == 0 && is_quote(c)) {
    quote = static_cast<char>(c);
    return Reading::quote_mark;
  }
  return c == '\\' && is_escapable(next, quote) ? Reading::escape : Reading::text;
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
    switch (read_byte(c, in.sgetc(), quote)) {
      case Reading::quote_mark:
        break;
      case Reading::escape:
        word.text += static_cast<char>(in.sbumpc());
        break;
      case Reading::text:
        word.text += static_cast<char>(c);
        break;
    }
  }
  return word;
}

bool holds_word(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return !is_space(c); });
}

bool is_quoted_at(std::string_view line, std::size_t at) {
  char quote = 0;
  for (std::size_t k = 0; k < at && k < line.size(); ++k) {
    const int next = k + 1 < line.size() ? static_cast<unsigned char>(line[k + 1]) : end;
    if (read_byte(static_cast<unsigned char>(line[k]), next, quote) == Reading::escape &&
        ++k == at) {
      return true;
    }
  }
  return quote != 0;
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
