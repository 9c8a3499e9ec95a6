#include "codec/decoder.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "codec_table.hpp"

namespace {

using namespace std::string_literals;

void expect_all(const std::vector<Conversion>& table) { expect_conversions<codec::Decoder>(table); }

// The pieces one after another, appended: GCC 12 takes a literal put before a std::string for
// copies that may overlap, and warns of it (-Wrestrict), falsely.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const auto piece : pieces) text += piece;
  return text;
}

TEST(Decoder, TurnsEscapesIntoBytes) {
  expect_all({
      {"plain text", "Hello, world!\n", "Hello, world!\n"},
      {"escape", "=41\n", "A\n"},
      {"uppercase digits", "caf=E9\n", "caf\xe9\n"},
      {"lowercase digits", "caf=e9\n", "caf\xe9\n"},
      {"mixed case", "=eA\n", "\xea\n"},
      {"escaped equals", "a=3Db\n", "a=b\n"},
      {"literal bytes", "\x01\x7f\xe9~\n", "\x01\x7f\xe9~\n"},
      {"white space inside a line", "a b\tc\n", "a b\tc\n"},
      {"escaped space is no white space", "abc=20\n", "abc \n"},
      {"decoded LF", "x=0Ay\n", "x\ny\n"},
      {"decoded zero byte is data", "A=00B\n", "A\0B\n"s},
      {"decoded zero byte alone", "=00\n", "\0\n"s},
      {"literal zero byte is data", "AB\0CD\n"s, "AB\0CD\n"s},
  });
}

TEST(Decoder, DropsTrailingWhiteSpace) {
  expect_all({
      {"spaces and tab", "abc \t \n", "abc\n"},
      {"CR LF", "abc\r\n", "abc\n"},
      {"white space only", " \t \n", "\n"},
      {"empty line", "abc\n\n", "abc\n\n"},
      {"last line without LF", "abc", "abc\n"},
      {"last line of white space without LF", "abc\n \t", "abc\n\n"},
      {"empty input", "", ""},
      {"long interior run is data", joined({"a", std::string(5000, ' '), "b\n"}),
       joined({"a", std::string(5000, ' '), "b\n"})},
      {"run longer than any block", joined({"x", std::string(2000, ' '), "\n"}), "x\n"},
      {"millions of blanks",
       joined({"a", std::string(1 << 20, ' '), std::string(1 << 20, '\t'),
               std::string(1 << 20, '\r'), "\nb\n"}),
       "a\nb\n"},
      {"as many changes as the hold takes",
       joined({"a", repeat(" \t", codec::Decoder::blank_runs / 2), "\n"}), "a\n"},
      // One change more: the held runs are written out as data, and the rest is held afresh.
      {"more changes than the hold takes",
       joined({"a", repeat(" \t", codec::Decoder::blank_runs / 2), " \n"}),
       joined({"a", repeat(" \t", codec::Decoder::blank_runs / 2), "\n"})},
  });
}

TEST(Decoder, JoinsLinesAtSoftLineBreaks) {
  expect_all({
      {"two lines", "abc=\ndef\n", "abcdef\n"},
      {"three lines", "ab=\ncd=\nef\n", "abcdef\n"},
      {"empty line ends the logical line", "abc=\n\nnext\n", "abc\nnext\n"},
      {"white space after the break", "abc= \t\ndef\n", "abcdef\n"},
      {"long white space after the break", "abc=" + std::string(1025, ' ') + "\ndef\n", "abcdef\n"},
      {"CR LF after the break", "abc=\r\ndef\r\n", "abcdef\n"},
      {"break alone", "ab=\n=\ncd\n", "abcd\n"},
      {"break as the first line", "=\nx\n", "x\n"},
      {"longest encoded line", repeat("=E9", 25) + "=\n" + repeat("=E9", 5) + "\n",
       std::string(30, '\xe9') + "\n"},
      {"zero byte inside a logical line", "A=00=\nB\n", "A\0B\n"s},
      {"break at the end of the input", "abc=", "abc"},
      {"break and white space at the end of the input", "abc=\n", "abc"},
      {"break then blanks at the end of the input", "ab= \t", "ab"},
  });
}

TEST(Decoder, ReadsALongLineWhole) {
  expect_all({
      {"1200 literals", std::string(1200, 'b') + "\n", std::string(1200, 'b') + "\n"},
      {"break after 998 literals", std::string(998, 'b') + "=\nnext\n",
       std::string(998, 'b') + "next\n"},
      {"logical line of 3000 bytes", repeat(std::string(75, 'c') + "=\n", 40) + "\n",
       std::string(3000, 'c') + "\n"},
  });
}

TEST(Decoder, LetsAMalformedEqualsStandForItself) {
  expect_all({
      {"not a digit", "=G1\n", "=G1\n"},
      {"one digit at the line end", "ab=4\n", "ab=4\n"},
      {"one digit at the end of the input", "ab=4", "ab=4\n"},
      {"equals before an escape", "==41\n", "=A\n"},
      {"break after one digit", "x=A=\ny\n", "x=Ay\n"},
      {"white space between equals and digits", "= 41\n", "= 41\n"},
      {"white space after one digit", "=A \n", "=A\n"},
      {"CR after one digit", "=A\r\n", "=A\n"},
      {"equals then a zero byte", "=\0\n"s, "=\0\n"s},
  });
}

}  // namespace
