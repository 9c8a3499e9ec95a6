#pragma once

// What every encoding must be, whatever the text: shared by the property tests and the fuzzers.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

inline bool is_escape(std::string_view text) {
  return text.size() >= 3 && text[0] == '=' && is_upper_hex(text[1]) && is_upper_hex(text[2]);
}

inline char escaped_byte(std::string_view escape) {
  const auto value = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  return static_cast<char>(value(escape[1]) << 4 | value(escape[2]));
}

// The length of the well-formed UTF-8 sequence (RFC 3629: 2 to 4 bytes, no overlong form, no
// surrogate, nothing past U+10FFFF) that `bytes` begin with; 0 where they begin none.
inline std::size_t utf8_sequence(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes.empty() ? 0 : bytes[0]);
  const std::size_t size = lead < 0xc2   ? 0
                           : lead < 0xe0 ? 2
                           : lead < 0xf0 ? 3
                           : lead < 0xf5 ? 4
                                         : 0;
  if (size == 0 || bytes.size() < size) return 0;
  std::uint32_t point = lead & (0x7fu >> size);
  for (std::size_t k = 1; k < size; ++k) {
    const auto next = static_cast<unsigned char>(bytes[k]);
    if ((next & 0xc0) != 0x80) return 0;
    point = point << 6 | (next & 0x3fu);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < least[size] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return 0;
  return size;
}

// The well-formed UTF-8 sequence whose escapes begin `text`, or 0.
inline std::size_t escaped_sequence(std::string_view text) {
  std::string bytes;
  for (; bytes.size() < 4 && is_escape(text); text.remove_prefix(3)) bytes += escaped_byte(text);
  return utf8_sequence(bytes);
}

// Where `encoded`, of lines ended by `line_end`, parts by a soft line break a well-formed UTF-8
// sequence that a line of `width` holds whole (of n bytes, where 3n < width): its bytes, or ""
// if there is none. `encoded` is decoded here with the line each byte comes from.
inline std::string parted_sequence(std::string_view encoded, std::string_view line_end,
                                   std::size_t width) {
  std::string bytes;
  std::vector<std::size_t> line_of;
  for (std::size_t line = 0; !encoded.empty(); ++line) {
    const auto end = std::min(encoded.find(line_end), encoded.size());
    const bool soft_break = end > 0 && encoded[end - 1] == '=';
    for (std::size_t k = 0; k < end - (soft_break ? 1 : 0); ++k) {
      bytes += encoded[k] == '=' ? escaped_byte(encoded.substr(k)) : encoded[k];
      line_of.push_back(line);
      if (encoded[k] == '=') k += 2;
    }
    // A hard line break, which no sequence goes on across.
    if (!soft_break) {
      bytes += '\n';
      line_of.push_back(line);
    }
    encoded.remove_prefix(std::min(end + line_end.size(), encoded.size()));
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const std::size_t size = utf8_sequence(std::string_view(bytes).substr(at));
    if (size == 0) continue;
    if (3 * size < width && line_of[at] != line_of[at + size - 1]) return bytes.substr(at, size);
    at += size - 1;
  }
  return "";
}

// The layout an encoding must keep: lines of at most `width` characters ended by `line_end`, with
// spaces and tabs inside them where `blanks` (never last on a line); a soft-broken line holds at
// least `width` - 2 (a soft line break follows the byte that brings it to `width` - 3 or more),
// but where `binary` the last line, as every line there ends in a soft line break; and where
// `utf8`, no soft line break parts a well-formed UTF-8 sequence that a line holds whole, and a line
// that breaks before a sequence of n bytes may hold 3 (n - 1) fewer.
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
  const auto whole = encoded;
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
        layout.utf8 ? 3 * (std::max<std::size_t>(escaped_sequence(next), 1) - 1) : 0;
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
  if (!layout.utf8) return "";
  const auto parted = parted_sequence(whole, layout.line_end, layout.width);
  return parted.empty() ? "" : "a UTF-8 sequence parted: " + parted;
}

// The layout of an encoding with `options`.
inline Layout layout_of(const qpconv::EncodeOptions& options) {
  return {static_cast<std::size_t>(options.width),
          options.line_end == qpconv::LineEnd::lf ? "\n" : "\r\n", options.compact, options.binary,
          options.utf8};
}
