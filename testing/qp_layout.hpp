#pragma once

// What every encoding must be, whatever the text: shared by the property tests and the fuzzers.

#include <algorithm>
#include <string>
#include <string_view>

#include "qpconv/encoder.hpp"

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

inline int hex_value(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// The bytes of the UTF-8 sequence whose lead the escape at the start of `text` is (2 to 4), or 0
// where it is no escape of a lead byte.
inline std::size_t lead_escaped(std::string_view text) {
  if (text.size() < 3 || text[0] != '=' || !is_upper_hex(text[1]) || !is_upper_hex(text[2])) {
    return 0;
  }
  const int byte = hex_value(text[1]) * 16 + hex_value(text[2]);
  return byte < 0xc2 ? 0 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : byte < 0xf5 ? 4 : 0;
}

// The layout an encoding must keep: lines of at most `width` characters ended by `line_end`, with
// spaces and tabs inside them where `blanks` (never last on a line); a soft-broken line holds at
// least `width` - 2 (a soft line break follows the byte that brings it to `width` - 3 or more),
// but where `binary` the last line, as every line there ends in a soft line break, and where
// `utf8` a line broken before a UTF-8 sequence of n bytes, which may hold 3 (n - 1) fewer.
struct Layout {
  std::size_t width = 76;
  std::string_view line_end = "\r\n";
  bool blanks = false;
  bool binary = false;
  bool utf8 = false;
};

// The first way in which `encoded` breaks `layout`, or "" if none: every line at most
// `layout.width` characters, all from '!' to '~' (and blanks, where allowed, but not last), ended
// by the line end, with '=' only before two uppercase hexadecimal digits or as the last character.
inline std::string layout_fault(std::string_view encoded, const Layout& layout = {}) {
  while (!encoded.empty()) {
    const auto end = encoded.find(layout.line_end);
    if (end == std::string_view::npos) return "last line not ended by its line end";
    const auto line = encoded.substr(0, end);
    if (line.size() > layout.width) return "line over the width: " + std::string(line);
    const auto next = encoded.substr(end + layout.line_end.size());
    const bool last = next.empty();
    // Where the line breaks before a sequence, the characters the sequence's forms would have
    // taken after the byte that ends it.
    const std::size_t early =
        layout.utf8 ? 3 * (std::max<std::size_t>(lead_escaped(next), 1) - 1) : 0;
    for (std::size_t k = 0; k < line.size(); ++k) {
      const bool blank = line[k] == ' ' || line[k] == '\t';
      if (blank && (!layout.blanks || k + 1 == line.size())) {
        return "blank where it may not stand: " + std::string(line);
      }
      if (!blank && (line[k] < 0x21 || line[k] > 0x7e)) {
        return "character outside ! to ~: " + std::string(line);
      }
      const bool soft_break = k + 1 == line.size();
      const bool escape =
          k + 2 < line.size() && is_upper_hex(line[k + 1]) && is_upper_hex(line[k + 2]);
      if (line[k] == '=' && !soft_break && !escape) return "stray '=': " + std::string(line);
      if (soft_break && line[k] == '=' && line.size() + 2 + early < layout.width &&
          !(layout.binary && last)) {
        return "soft line break before the width: " + std::string(line);
      }
      if (escape && line[k] == '=') k += 2;
    }
    if (layout.binary && (line.empty() || line.back() != '='))
      return "hard line end in binary mode";
    encoded.remove_prefix(end + layout.line_end.size());
  }
  return "";
}

// The layout of an encoding with `options`.
inline Layout layout_of(const qpconv::EncodeOptions& options) {
  return {static_cast<std::size_t>(options.width),
          options.line_end == qpconv::LineEnd::lf ? "\n" : "\r\n", options.compact, options.binary,
          options.utf8};
}
