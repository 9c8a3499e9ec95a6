#pragma once

// What every encoding must be, whatever the text: shared by the property tests and the fuzzers.

#include <algorithm>
#include <string>
#include <string_view>

// Each line of `text` with its trailing CRs dropped and ended by LF: what decoding an encoding of
// `text` must give.
inline std::string as_decoded(std::string_view text) {
  std::string result;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    auto line = text.substr(0, end);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    result.append(line).push_back('\n');
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return result;
}

inline bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The first way in which `encoded` breaks the layout of an encoded file, or "" if none: every
// line at most 76 characters, all from '!' to '~', ended by CR LF, with '=' only before two
// uppercase hexadecimal digits or as the last character.
inline std::string layout_fault(std::string_view encoded) {
  while (!encoded.empty()) {
    const auto end = encoded.find("\r\n");
    if (end == std::string_view::npos) return "last line not ended by CR LF";
    const auto line = encoded.substr(0, end);
    if (line.size() > 76) return "line over 76 characters: " + std::string(line);
    for (std::size_t k = 0; k < line.size(); ++k) {
      if (line[k] < 0x21 || line[k] > 0x7e) return "character outside ! to ~: " + std::string(line);
      const bool soft_break = k + 1 == line.size();
      const bool escape =
          k + 2 < line.size() && is_upper_hex(line[k + 1]) && is_upper_hex(line[k + 2]);
      if (line[k] == '=' && !soft_break && !escape) return "stray '=': " + std::string(line);
      if (escape && line[k] == '=') k += 2;
    }
    encoded.remove_prefix(end + 2);
  }
  return "";
}
