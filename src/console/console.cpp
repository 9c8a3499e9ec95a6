#include "console/console.hpp"

#include <iostream>

namespace console {

// std::cin is tied to std::cout: the prompt is flushed before every read.

std::optional<std::int16_t> ask_number(std::string_view prompt) {
  std::cout << prompt;
  std::int16_t number = 0;
  if (std::cin >> number) return number;
  return std::nullopt;
}

std::optional<std::string> ask_word(std::string_view prompt) {
  std::cout << prompt;
  std::string word;
  if (std::cin >> word) return word;
  return std::nullopt;
}

}  // namespace console
