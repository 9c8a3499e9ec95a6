#pragma once

// The options and inputs of the codec property tests, which the tests of the C interface take too.

#include <random>
#include <string>
#include <vector>

#include "qpconv/decoder.hpp"
#include "qpconv/encoder.hpp"

// Random text built from pieces that matter to the codec, with lines of every length.
inline std::string random_text(std::mt19937& rng, const std::vector<std::string>& pieces) {
  std::uniform_int_distribution<std::size_t> length(0, 400);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string text;
  for (std::size_t n = length(rng); n > 0; --n) text += pieces[pick(rng)];
  return text;
}

inline const std::vector<std::string> text_pieces = {
    "a",
    "b",
    "Z",
    "~",
    "!",
    "=",
    " ",
    "\t",
    "\r",
    "\n",
    "\r\n",
    std::string(1, '\0'),
    "\xe9",
    "\xff",
    "\x7f",
    "word ",
    std::string(90, 'x'),
    std::string(30, ' '),
    std::string(40, '\r'),
    "\r\r\n",
    // UTF-8: 2, 3 and 4 bytes, and what is not well-formed: a lone continuation byte, sequences
    // cut short, an overlong form, a surrogate and a code point past U+10FFFF.
    "\xc3\xa9",
    "\xce\xbb",
    "\xe2\x82\xac",
    "\xe6\x97\xa5",
    "\xf0\x9f\x98\x80",
    "\xa9",
    "\xe2\x82",
    "\xf0\x9f\x98",
    "\xc0\xaf",
    "\xed\xa0\x80",
    "\xf4\x90\x80\x80",
};

inline const std::vector<std::string> encoded_pieces = {
    "a",
    "=",
    "=\n",
    "=\r\n",
    "= \n",
    "=4",
    "=41",
    "=e9",
    "=G",
    "F",
    "0",
    " ",
    "\t",
    "\r",
    "\n",
    std::string(1, '\0'),
    "\xe9",
    "==",
    std::string(80, 'q'),
    std::string(1100, ' '),
    " \t \r\n",
    std::string(40, ' '),
    std::string(40, '='),
    std::string(20, '\0'),
    "\x01\x1f",
};

// The encoder's options, named for test messages.
struct EncoderMode {
  const char* name;
  qpconv::EncodeOptions options;
};

inline std::vector<EncoderMode> encoder_modes() {
  std::vector<EncoderMode> modes;
  const auto add = [&](const char* name, auto change) {
    qpconv::EncodeOptions options;
    change(options);
    modes.push_back({name, options});
  };
  add("default", [](auto&) {});
  add("binary", [](auto& o) { o.binary = true; });
  add("compact", [](auto& o) { o.compact = true; });
  add("compact binary", [](auto& o) { o.compact = o.binary = true; });
  add("width 4", [](auto& o) { o.width = 4; });
  add("width 5", [](auto& o) { o.width = 5; });
  add("width 40", [](auto& o) { o.width = 40; });
  add("width 75", [](auto& o) { o.width = 75; });
  add("LF", [](auto& o) { o.line_end = qpconv::LineEnd::lf; });
  add("escaping . and ~", [](auto& o) {
    o.escaped.add('.');
    o.escaped.add('~');
  });
  add("compact, width 10, LF, escaping space", [](auto& o) {
    o.compact = true;
    o.width = 10;
    o.line_end = qpconv::LineEnd::lf;
    o.escaped.add(' ');
  });
  add("all but binary", [](auto& o) {
    o.compact = true;
    o.width = 60;
    o.line_end = qpconv::LineEnd::lf;
    o.escaped.add('a');
  });
  add("all", [](auto& o) {
    o.compact = o.binary = true;
    o.width = 7;
    o.line_end = qpconv::LineEnd::lf;
    o.escaped.add('x');
  });
  add("UTF-8", [](auto& o) { o.utf8 = true; });
  add("UTF-8, compact binary", [](auto& o) { o.utf8 = o.compact = o.binary = true; });
  add("UTF-8, compact, width 13, LF", [](auto& o) {
    o.utf8 = o.compact = true;
    o.width = 13;
    o.line_end = qpconv::LineEnd::lf;
  });
  add("UTF-8, width 40, escaping ~", [](auto& o) {
    o.utf8 = true;
    o.width = 40;
    o.escaped.add('~');
  });
  add("UTF-8, width 8", [](auto& o) {
    o.utf8 = true;
    o.width = 8;
  });
  return modes;
}

// The decoder's options, named for test messages; `strict` gives them a FaultSink.
struct DecoderMode {
  const char* name;
  qpconv::LineEnd line_end;
  bool strict;
  bool end_last_line = true;
};

inline const DecoderMode decoder_modes[] = {
    {"default", qpconv::LineEnd::lf, false},
    {"CR LF", qpconv::LineEnd::crlf, false},
    {"strict", qpconv::LineEnd::lf, true},
    {"strict, CR LF", qpconv::LineEnd::crlf, true},
    {"strict, CR LF, last line unended", qpconv::LineEnd::crlf, true, false},
};
