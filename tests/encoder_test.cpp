#include "codec/encoder.hpp"

#include <gtest/gtest.h>

#include <string>

#include "codec_table.hpp"

namespace {

using namespace std::string_literals;

void expect_all(const std::vector<Conversion>& table) { expect_conversions<codec::Encoder>(table); }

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

}  // namespace
