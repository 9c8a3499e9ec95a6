#pragma once

// Inside the header codecs: what RFC 2047's encoded-words are made of.

namespace qpconv::detail::encoded_word {

// A character of a word's charset or encoding: '!' to '~' but the '?' that ends them and the '='
// that begins words.
constexpr bool token_char(unsigned char c) { return c > ' ' && c <= '~' && c != '?' && c != '='; }

// Of ASCII letters, the uppercase one.
constexpr unsigned char upper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace qpconv::detail::encoded_word
