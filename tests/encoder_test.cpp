/*
 * Checks the quoted-printable encoder against tables whose rows name a case, its input and the
 * exact output. Each test passes its rows, and options where it needs them, to expect_all, which
 * runs them through the table driver shared with other codecs. The default text mode comes first,
 * then binary, compact, width, line end, added escapes and UTF-8, alone and combined. One sum runs
 * through the expected outputs: a line is broken after the byte that brings it to the width less 3
 * characters, if more of the line follows. Tests share no state, so their order does not matter.
 */
#include "qpconv/encoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "codec_table.hpp"

namespace {

using namespace std::string_literals;

// The codec is fixed here, so a test names just its rows and options. Without options a table runs
// in text mode, with CR LF line ends and lines of up to 76 characters.
void expect_all(const std::vector<Conversion>& table, const qpconv::EncodeOptions& options = {}) {
  expect_conversions<qpconv::Encoder>(table, options);
}

// Inside a line, bytes from '!' to '~' other than '=' stand for themselves, and the rest become
// '=' and two uppercase hex digits: a space, 0x20, gives =20. The row with a zero byte needs its s
// suffix, since a plain literal made into a string would end at that byte.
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

// CRs right before an LF belong to the line end, so \r\r\n gives a single CR LF, and CRs at the
// end of the input are treated alike. A last line without LF still gets a line end, but empty
// input has no line and gives nothing.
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

// The limit is 73 because the last byte may take three characters: an escape from 72 ends at 75,
// and the '=' of the soft line break makes 76. The break is written once another byte of the line
// is known to follow, so 73 literals get none and 74 get one. CRs after a full line must wait for
// the same reason: before an LF they are part of the line end, before an x they are data and go
// after the break.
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

// The counts come from whole output lines: 13 lines of 73 literals take 949 bytes and leave 51 of
// 1000. Escapes go 25 to a line, so 39 lines take 975 of 998 and leave 23.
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

// This builder and the four after it change one field each and leave the others at their defaults.
// A test of two options together takes one result and sets the second field itself.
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

// The number goes in unchecked, which the test of refused widths relies on: the error has to come
// from the library.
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

// No hard line end is written in binary mode, because a decoder would return it as data. Output
// therefore ends in a soft line break, unless the input is empty. After exactly 73 literals the
// break due there and the one at the end are the same, so a single "=" is expected.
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

// A blank may stand for itself only if more of its line follows, so the encoder has to see past it
// before writing it. CRs that end the line do not count as more, while a CR that is data does. In
// a run before the line end just the last blank is escaped, as its escape then protects the
// others. A blank that makes 73 characters stays literal when a soft line break follows, and
// becomes =20 when the line ends there.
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

// With no hard line ends, a blank is followed by another byte or by the '=' of a soft line break,
// so it never ends an output line and needs no escape.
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

// Width 4 is the smallest that holds an escape and the '=' after it. The limit is then 1
// character, so each byte but the last of a line is followed by a break.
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
  // The limit is 7 here: six literals and an escape make 9, and the '=' fills the tenth place. The
  // last input is split after \xe9 because 'f' is a hex digit and would be read as part of the
  // escape sequence.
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
  // 3 and 77 lie right outside the range, and the two widths accepted below are its ends, so a
  // limit moved by one either way fails the test.
  for (const int given : {-1, 0, 3, 77, 1000}) {
    try {
      qpconv::Encoder encoder(width(given));
      ADD_FAILURE() << "width " << given << " taken";
    } catch (const qpconv::OptionsError& error) {
      // The expected side is a std::string, so the texts are compared and not two pointers.
      EXPECT_EQ(error.what(), "width " + std::to_string(given) + " is not from 4 to 76");
    }
    // The functions that need no encoder from the caller have to refuse the same widths as the
    // constructor.
    EXPECT_THROW(qpconv::encoded_max_length(100, width(given)), qpconv::OptionsError);
    EXPECT_THROW(qpconv::encode("abc\n", width(given)), qpconv::OptionsError);
  }
  EXPECT_NO_THROW(qpconv::Encoder{width(4)});
  EXPECT_NO_THROW(qpconv::Encoder{width(76)});
}

// The option sets hard line ends and soft line breaks alike, whatever line ends the input has.
// Binary mode has soft breaks alone, and its data CR and LF are still written as =0D and =0A.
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
  // A character asked for is escaped even where compact mode would leave it; the tab, not asked
  // for, stays.
  auto options = compact();
  options.escaped.add(' ');
  expect_all({{"a blank escaped in compact mode", "a b\tc\n", "a=20b\tc\r\n"}}, options);
}

// A soft line break that would fall inside a well-formed UTF-8 sequence comes before it; every
// other byte goes as without the option.
TEST(Encoder, KeepsUtf8SequencesWholeWhenAsked) {
  const auto a = [](std::size_t n) { return std::string(n, 'a'); };
  // Takes the options by value and returns them with utf8 set, so it can be put around any of the
  // builders above.
  const auto utf8 = [](qpconv::EncodeOptions options) {
    options.utf8 = true;
    return options;
  };
  const std::string e_acute = "\xc3\xa9", euro = "\xe2\x82\xac", emoji = "\xf0\x9f\x98\x80";
  // From 70, the first byte of an é reaches 73 and the break would part the character, so it moves
  // before it. From 69 the bytes end at 72 and 75, and the break falls after the second by itself.
  // Bytes that form no valid sequence, such as overlong forms, surrogates and sequences cut short,
  // are broken between like any others.
  expect_all(
      {
          {"2 bytes reaching the break with the first", a(70) + e_acute + "b\n",
           a(70) + "=\r\n=C3=A9b\r\n"},
          {"2 bytes from 72", a(72) + e_acute + "b\n", a(72) + "=\r\n=C3=A9b\r\n"},
          {"2 bytes reaching the break with the last", a(69) + e_acute + "b\n",
           a(69) + "=C3=A9=\r\nb\r\n"},
          {"2 bytes ending the line", a(71) + e_acute + "\n", a(71) + "=\r\n=C3=A9\r\n"},
          {"3 bytes", a(67) + euro + "b\n", a(67) + "=\r\n=E2=82=ACb\r\n"},
          {"3 bytes that fit", a(66) + euro + "b\n", a(66) + "=E2=82=AC=\r\nb\r\n"},
          {"a 4-byte emoji", a(64) + emoji + "b\n", a(64) + "=\r\n=F0=9F=98=80b\r\n"},
          {"a 4-byte emoji that fits", a(63) + emoji + "b\n", a(63) + "=F0=9F=98=80=\r\nb\r\n"},
          {"the last code point", a(70) + "\xf4\x8f\xbf\xbf\n", a(70) + "=\r\n=F4=8F=BF=BF\r\n"},
          {"the end of the input", a(70) + e_acute, a(70) + "=\r\n=C3=A9\r\n"},
          {"sequences on a long line", repeat(euro, 30) + "\n",
           repeat(repeat("=E2=82=AC", 8) + "=\r\n", 3) + repeat("=E2=82=AC", 6) + "\r\n"},
          {"a lead of no sequence", a(70) + "\xf5\x80\x80\x80\n", a(70) + "=F5=\r\n=80=80=80\r\n"},
          {"lone continuation bytes", a(70) + "\xa9\xa9\n", a(70) + "=A9=\r\n=A9\r\n"},
          {"cut short by a letter", a(70) + "\xe2\x82" + "b\n", a(70) + "=E2=\r\n=82b\r\n"},
          {"cut short by another sequence", a(70) + "\xe2" + e_acute + "\n",
           a(70) + "=E2=\r\n=C3=A9\r\n"},
          {"cut short by the line end", a(70) + "\xe2\x82\r\n", a(70) + "=E2=\r\n=82\r\n"},
          {"cut short by the end of the input", a(70) + "\xf0\x9f\x98",
           a(70) + "=F0=\r\n=9F=98\r\n"},
          {"an overlong form", a(70) + "\xe0\x80\xaf\n", a(70) + "=E0=\r\n=80=AF\r\n"},
          {"an overlong form of 2 bytes", a(70) + "\xc0\xaf\n", a(70) + "=C0=\r\n=AF\r\n"},
          {"a surrogate", a(70) + "\xed\xa0\x80\n", a(70) + "=ED=\r\n=A0=80\r\n"},
          {"past U+10FFFF", a(70) + "\xf4\x90\x80\x80\n", a(70) + "=F4=\r\n=90=80=80\r\n"},
      },
      utf8({}));
  // A line holds a sequence of n bytes whole from a width of 3n + 1 on.
  expect_all({{"width 40", a(30) + emoji + "b\n", a(30) + "=\r\n=F0=9F=98=80b\r\n"}},
             utf8(width(40)));
  // The limit is 17. From 11, the second byte of the euro sign reaches it with one byte to come;
  // from 10 the bytes end at 13, 16 and 19, so the sign stays whole.
  expect_all({{"width 20", a(11) + euro + "b\n", a(11) + "=\r\n=E2=82=ACb\r\n"},
              {"width 20, 3 bytes that fit", a(10) + euro + "b\n", a(10) + "=E2=82=AC=\r\nb\r\n"}},
             utf8(width(20)));
  expect_all({{"width 13: 4 bytes on a line of their own", "a" + emoji + "b\n",
               "a=\r\n=F0=9F=98=80=\r\nb\r\n"},
              {"width 13: 2 bytes", a(7) + e_acute + "\n", a(7) + "=\r\n=C3=A9\r\n"}},
             utf8(width(13)));
  // Three escapes take 9 characters, which is the limit here, so a euro sign fits on a line. Four
  // take 12 and leave no place for the '=', so the emoji is broken as without the option: after
  // the a its bytes end at 4, 7 and 10.
  expect_all({{"width 12: 3 bytes whole", "aaa" + euro + "b\n", "aaa=\r\n=E2=82=AC=\r\nb\r\n"},
              {"width 12: 4 bytes parted", "a" + emoji + "b\n", "a=F0=9F=98=\r\n=80b\r\n"}},
             utf8(width(12)));
  expect_all({{"width 7: 2 bytes whole", "a" + e_acute + "\n", "a=\r\n=C3=A9\r\n"},
              {"width 7: 3 bytes parted", euro + "\n", "=E2=82=\r\n=AC\r\n"}},
             utf8(width(7)));
  expect_all({{"width 4: 2 bytes parted", e_acute + "\n", "=C3=\r\n=A9\r\n"}}, utf8(width(4)));
  // The blank must be held until the é shows that the line goes on. The break then goes between
  // them, and the blank stays literal because the '=' follows it.
  expect_all(
      {
          {"compact: a blank before the sequence", a(70) + " " + e_acute + "b\n",
           a(70) + " =\r\n=C3=A9b\r\n"},
          {"compact: a blank held until the sequence comes", a(71) + " " + e_acute + "\n",
           a(71) + " =\r\n=C3=A9\r\n"},
      },
      utf8(compact()));
  // A final soft line break follows here too. The CR after \xc3 is data but continues no sequence,
  // so the two are broken apart.
  expect_all(
      {
          {"binary", a(71) + e_acute, a(71) + "=\r\n=C3=A9=\r\n"},
          {"binary: before an LF, which is data", a(70) + e_acute + "\n",
           a(70) + "=\r\n=C3=A9=0A=\r\n"},
          {"binary: cut short by a CR, which is data", a(70) + "\xc3\r",
           a(70) + "=C3=\r\n=0D=\r\n"},
      },
      utf8(binary()));
}

}  // namespace
