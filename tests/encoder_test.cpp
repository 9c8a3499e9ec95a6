#include "qpconv/encoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "codec_table.hpp"

namespace {

using namespace std::string_literals;

void expect_all(const std::vector<Conversion>& table, const qpconv::EncodeOptions& options = {}) {
  expect_conversions<qpconv::Encoder>(table, options);
}

TEST(Encoder, EscapesEveryByteButPrintablesOtherThanEquals) {
  expect_all({
      {"plain text", "Hello,world!\n", "Hello,world!\r\n"},
      {"spaces", "abc  \n", "abc=20=20\r\n"},
      {"tab", "a\tb\n", "a=09b\r\n"},
      {"CR inside a line", "a\rb\n", "a=0Db\r\n"},
      {"equals sign", "a=b\n", "a=3Db\r\n"},
      {"zero byte is data", "ab\0cd\n"s, "ab=00cd\r\n"},
      {"first and last printable", "!<>~\n", "!<>~\r\n"},
      {"DEL and 8-bit bytes", "\x7f\x80\xe9\xff\n", "=7F=80=E9=FF\r\n"},
      {"control byte", "\x01\n", "=01\r\n"},
  });
}

TEST(Encoder, EndsEveryLineInCrLf) {
  expect_all({
      {"empty input", "", ""},
      {"LF alone", "\n", "\r\n"},
      {"CR CR LF", "\r\r\n", "\r\n"},
      {"CR LF", "abc\r\n", "abc\r\n"},
      {"last line without LF", "abc", "abc\r\n"},
      {"CRs at the end of the input", "abc\r\r", "abc\r\n"},
      {"lone CR at the end of the input", "\r", "\r\n"},
      {"two lines", "a\nb\n", "a\r\nb\r\n"},
  });
}

TEST(Encoder, BreaksAfterTheByteThatReaches73Characters) {
  const auto a = [](std::size_t n) { return std::string(n, 'a'); };
  expect_all({
      {"72 literals", a(72) + "\n", a(72) + "\r\n"},
      {"73 literals: the last byte gets no break", a(73) + "\n", a(73) + "\r\n"},
      {"74 literals", a(74) + "\n", a(73) + "=\r\na\r\n"},
      {"80 literals", a(80) + "\n", a(73) + "=\r\n" + a(7) + "\r\n"},
      {"146 literals", a(146) + "\n", a(73) + "=\r\n" + a(73) + "\r\n"},
      {"147 literals", a(147) + "\n", a(73) + "=\r\n" + a(73) + "=\r\na\r\n"},
      {"escape from 70", a(70) + " b\n", a(70) + "=20=\r\nb\r\n"},
      {"escape from 71", a(71) + " b\n", a(71) + "=20=\r\nb\r\n"},
      {"escape from 72", a(72) + " b\n", a(72) + "=20=\r\nb\r\n"},
      {"escape from 72 as the last byte", a(72) + " \n", a(72) + "=20\r\n"},
      {"equals from 72", a(72) + "=x\n", a(72) + "=3D=\r\nx\r\n"},
      {"24 spaces", std::string(24, ' ') + "\n", repeat("=20", 24) + "\r\n"},
      {"25 spaces", std::string(25, ' ') + "\n", repeat("=20", 25) + "\r\n"},
      {"26 spaces", std::string(26, ' ') + "\n", repeat("=20", 25) + "=\r\n=20\r\n"},
      {"30 spaces", std::string(30, ' ') + "\n",
       repeat("=20", 25) + "=\r\n" + repeat("=20", 5) + "\r\n"},
      {"CRs after a full line are data", a(73) + "\r\rx\n", a(73) + "=\r\n=0D=0Dx\r\n"},
      {"CRs after a full line end it", a(73) + "\r\r\n", a(73) + "\r\n"},
  });
}

TEST(Encoder, EncodesALongLineAsOneGroup) {
  expect_all({
      {"1000 literals", std::string(1000, 'a') + "\n",
       repeat(std::string(73, 'a') + "=\r\n", 13) + std::string(51, 'a') + "\r\n"},
      {"999 literals", std::string(999, 'a') + "\n",
       repeat(std::string(73, 'a') + "=\r\n", 13) + std::string(50, 'a') + "\r\n"},
      {"998 escapes", std::string(998, '\xe9') + "\n",
       repeat(repeat("=E9", 25) + "=\r\n", 39) + repeat("=E9", 23) + "\r\n"},
  });
}

qpconv::EncodeOptions binary() {
  qpconv::EncodeOptions options;
  options.binary = true;
  return options;
}

qpconv::EncodeOptions compact() {
  qpconv::EncodeOptions options;
  options.compact = true;
  return options;
}

qpconv::EncodeOptions width(int characters) {
  qpconv::EncodeOptions options;
  options.width = characters;
  return options;
}

qpconv::EncodeOptions lf_ends() {
  qpconv::EncodeOptions options;
  options.line_end = qpconv::LineEnd::lf;
  return options;
}

qpconv::EncodeOptions escaping(std::string_view characters) {
  qpconv::EncodeOptions options;
  for (const char c : characters) options.escaped.add(c);
  return options;
}

TEST(Encoder, InBinaryModeTakesCrAndLfAsData) {
  const auto a = [](std::size_t n) { return std::string(n, 'a'); };
  expect_all(
      {
          {"empty input", "", ""},
          {"LF", "\n", "=0A=\r\n"},
          {"CR LF", "a\r\nb\n", "a=0D=0Ab=0A=\r\n"},
          {"CRs", "\r\r", "=0D=0D=\r\n"},
          {"no line end", "abc", "abc=\r\n"},
          {"other bytes as in text", "a=b\t\xe9", "a=3Db=09=E9=\r\n"},
          {"73 literals: one soft line break", a(73), a(73) + "=\r\n"},
          {"74 literals", a(74), a(73) + "=\r\na=\r\n"},
          {"lines joined", a(70) + "\n" + a(3), a(70) + "=0A=\r\n" + a(3) + "=\r\n"},
          {"escape from 72", a(72) + "\n", a(72) + "=0A=\r\n"},
      },
      binary());
}

TEST(Encoder, CompactLeavesBlanksInsideLines) {
  const auto a = [](std::size_t n) { return std::string(n, 'a'); };
  expect_all(
      {
          {"space and tab inside", "a b\tc\n", "a b\tc\r\n"},
          {"runs inside", "a  \t b\n", "a  \t b\r\n"},
          {"space before LF", "a \n", "a=20\r\n"},
          {"tab before LF", "a\t\n", "a=09\r\n"},
          {"run before LF: only the last", "a  \t\n", "a  =09\r\n"},
          {"space before CR LF", "a \r\n", "a=20\r\n"},
          {"space before CRs and LF", "a \r\r\n", "a=20\r\n"},
          {"space before a CR that is data", "a \rb\n", "a =0Db\r\n"},
          {"space as the last byte", "a ", "a=20\r\n"},
          {"space then CRs at the end", "a \r", "a=20\r\n"},
          {"blank line", " \n", "=20\r\n"},
          {"space at the break", a(72) + " b\n", a(72) + " =\r\nb\r\n"},
          {"space reaching the break at the line end", a(72) + " \n", a(72) + "=20\r\n"},
          {"space after the break", a(73) + " b\n", a(73) + "=\r\n b\r\n"},
          {"space after the break at the line end", a(73) + " \n", a(73) + "=\r\n=20\r\n"},
          {"other bytes as before", "x=\xe9\n", "x=3D=E9\r\n"},
          {"eighth byte a space before LF", "abcdefg \nabcdefgh \n",
           "abcdefg=20\r\nabcdefgh=20\r\n"},
          {"eighth byte a space before CR LF", "abcdefg \r\n", "abcdefg=20\r\n"},
          {"eighth byte a space inside", "abcdefg x\n", "abcdefg x\r\n"},
          {"ninth byte a space at the end", "abcdefgh ", "abcdefgh=20\r\n"},
      },
      compact());
}

TEST(Encoder, CompactBinaryLeavesEveryBlank) {
  auto options = compact();
  options.binary = true;
  expect_all(
      {
          {"space before LF", "a \n", "a =0A=\r\n"},
          {"space as the last byte: the soft line break follows it", "a ", "a =\r\n"},
          {"blank alone", "\t", "\t=\r\n"},
      },
      options);
}

TEST(Encoder, BreaksLinesAtTheWidthGiven) {
  expect_all(
      {
          {"width 4: one byte a line", "abc\n", "a=\r\nb=\r\nc\r\n"},
          {"width 4: one escape a line", "\xe9\xe9\n", "=E9=\r\n=E9\r\n"},
          {"width 4: last byte unbroken", "a\xe9\n", "a=\r\n=E9\r\n"},
          {"width 4: a long line", "abcdefghij\xe9k\n",
           "a=\r\nb=\r\nc=\r\nd=\r\ne=\r\nf=\r\ng=\r\nh=\r\ni=\r\nj=\r\n=E9=\r\nk\r\n"},
      },
      width(4));
  expect_all(
      {
          {"width 10", std::string(12, 'a') + "\n", std::string(7, 'a') + "=\r\naaaaa\r\n"},
          {"width 10, escape at 6", "aaaaaa\xe9x\n", "aaaaaa=E9=\r\nx\r\n"},
          {"width 10, words of escapes and literals",
           "abcd\xe9"
           "fgh ijklmnopq\n",
           "abcd=E9=\r\nfgh=20i=\r\njklmnop=\r\nq\r\n"},
      },
      width(10));
}

// A width out of range is refused, saying so, never taken as the nearer end.
TEST(Encoder, RefusesAWidthOutOfRange) {
  for (const int given : {-1, 0, 3, 77, 1000}) {
    try {
      qpconv::Encoder encoder(width(given));
      ADD_FAILURE() << "width " << given << " taken";
    } catch (const qpconv::OptionsError& error) {
      EXPECT_EQ(error.what(), "width " + std::to_string(given) + " is not from 4 to 76");
    }
    EXPECT_THROW(qpconv::encoded_max_length(100, width(given)), qpconv::OptionsError);
    EXPECT_THROW(qpconv::encode("abc\n", width(given)), qpconv::OptionsError);
  }
  EXPECT_NO_THROW(qpconv::Encoder{width(4)});
  EXPECT_NO_THROW(qpconv::Encoder{width(76)});
}

TEST(Encoder, EndsLinesInLfWhenAsked) {
  expect_all(
      {
          {"hard line ends", "a\r\nb\n\nc", "a\nb\n\nc\n"},
          {"soft line break", std::string(74, 'a') + "\n", std::string(73, 'a') + "=\na\n"},
      },
      lf_ends());
  auto options = binary();
  options.line_end = qpconv::LineEnd::lf;
  expect_all({{"binary", "a\r\n", "a=0D=0A=\n"}}, options);
}

TEST(Encoder, EscapesTheCharactersAsked) {
  expect_all({{"dot", "a.b.\n", "a=2Eb=2E\r\n"}}, escaping("."));
  expect_all({{"what EBCDIC gateways change", "!\"#$@[\\]^`{|}~ok\n",
               "=21=22=23=24=40=5B=5C=5D=5E=60=7B=7C=7D=7Eok\r\n"}},
             escaping("!\"#$@[\\]^`{|}~"));
  auto options = compact();
  options.escaped.add(' ');
  expect_all({{"a blank escaped in compact mode", "a b\tc\n", "a=20b\tc\r\n"}}, options);
}

}  // namespace
