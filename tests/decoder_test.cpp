/*
 * Checks a streaming quoted-printable decoder by feeding it encoded text and comparing the decoded
 * bytes and the reported faults with exact expectations. Most tests hand rows of name, input and
 * output to expect_all, which passes them with the decode options to a shared table runner. Tests
 * that depend on block size or code path call convert themselves, since a result must not change
 * with where the input is cut or which path reads it. The fault tests go through faults_in, which
 * decodes with a fault list attached and also holds the output against a plain decoder without
 * one.
 */
#include "qpconv/decoder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec_table.hpp"

namespace {

using namespace std::string_literals;

// With no options given, the tables expect the defaults: hard line ends written as a bare LF, and
// a last line without LF given one.
void expect_all(const std::vector<Conversion>& table, const qpconv::DecodeOptions& options = {}) {
  expect_conversions<qpconv::Decoder>(table, options);
}

// The pieces one after another, appended: GCC 12 takes a literal put before a std::string for
// copies that may overlap, and warns of it (-Wrestrict), falsely.
std::string joined(std::initializer_list<std::string_view> pieces) {
  // The views may point into temporaries such as std::string(5000, ' '). Those live until the end
  // of the full expression that makes the call, and their bytes are copied here before that.
  std::string text;
  for (const auto piece : pieces) text += piece;
  return text;
}

qpconv::DecodeOptions crlf_ends() {
  qpconv::DecodeOptions options;
  options.line_end = qpconv::LineEnd::crlf;
  return options;
}

// Rows with a zero byte need the s suffix: a plain literal turned into a std::string stops at its
// first zero byte, so "A\0B\n" would become just "A". A byte that comes from an escape is data
// whatever its value, which is why the space of =20 survives before a line end where a literal one
// would be dropped.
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

// Blanks can be judged only when the next other byte arrives: before a line end or the end of the
// input they are dropped, before anything else they are data. CR counts as white space here, so CR
// LF needs no case of its own. Pending blanks are held as runs of equal bytes, so a million spaces
// take one run, while " \t" repeated white_space_runs / 2 times fills the hold if that constant is
// even.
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
       joined({"a", repeat(" \t", qpconv::Decoder::white_space_runs / 2), "\n"}), "a\n"},
      // One change more: the held runs are written out as data, and the rest is held afresh.
      {"more changes than the hold takes",
       joined({"a", repeat(" \t", qpconv::Decoder::white_space_runs / 2), " \n"}),
       joined({"a", repeat(" \t", qpconv::Decoder::white_space_runs / 2), "\n"})},
      {"more changes than twice the hold takes",
       joined({"a", repeat(" \t", qpconv::Decoder::white_space_runs), " \n"}),
       joined({"a", repeat(" \t", qpconv::Decoder::white_space_runs), "\n"})},
      {"escaped space before white space", "a=20 \t\r\n", "a \n"},
      {"white space before an escape is data", "a \t=41\n", "a \tA\n"},
      {"white space before a soft line break is data", "a \t=\r\nb\n", "a \tb\n"},
  });
}

// White space that changes byte at every byte, more often than the hold takes: each time the
// hold overflows what it held is data, so that a line end drops only what was held last. Alike
// in any blocks, at the end of the input as before an LF, on the plain path and the fastest.
TEST(Decoder, DropsTheLastHoldOfWhiteSpaceThatChangesEveryByte) {
  constexpr std::size_t held = qpconv::Decoder::white_space_runs;
  // Makes exactly `runs` runs of one byte each, with a lone space closing an odd count. A shorter
  // result is a prefix of a longer one, so white(data) below is the part of the input that was
  // written out.
  const auto white = [](std::size_t runs) {
    return repeat(" \t", runs / 2) + (runs % 2 ? " " : "");
  };
  for (const std::size_t runs : {held, held + 1, 3 * held + 1, 40 * held}) {
    // The hold is written out when a run arrives that no longer fits, not when it becomes full,
    // hence the runs - 1. With `held` runs this gives 0, with held + 1 it gives held, with 3 *
    // held + 1 it gives 3 * held, and with 40 * held it gives 39 * held, the last full hold being
    // dropped.
    const std::size_t data = (runs - 1) / held * held;
    for (const std::string end : {"", "\n", "x\n"}) {
      const auto input = "a" + white(runs) + end;
      // An x after the blanks makes all of them data, so the input comes back unchanged. The other
      // two endings share one expectation, because a last line without LF is given one.
      const auto expected = end == "x\n" ? input : "a" + white(data) + "\n";
      for (const auto path : {qpconv::Path::plain, qpconv::decoder_path()}) {
        for (const std::size_t block :
             {std::size_t{1}, std::size_t{7}, std::size_t{255}, input.size()}) {
          ASSERT_EQ(convert(qpconv::Decoder(path), input, block), expected)
              << runs << " runs, then " << testing::PrintToString(end) << ", blocks of " << block
              << ", " << qpconv::name(path);
        }
      }
    }
  }
}

// An input that ends in a soft line break gets no LF added, unlike other unended lines. In the
// last row the padding has two runs more than the hold takes: the overflow settles the '=' and the
// held runs as data, so the LF that follows is a hard line end and drops just the two runs left.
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
      {"padding that changes more often than the hold takes",
       joined({"a=", repeat(" \t", qpconv::Decoder::white_space_runs / 2 + 1), "\nb\n"}),
       joined({"a=", repeat(" \t", qpconv::Decoder::white_space_runs / 2), "\nb\n"})},
  });
}

// A '=' that white space and then a byte other than a line end follow is no soft line break: it
// and the white space are data, however often they come.
TEST(Decoder, TakesAnEqualsSignBeforeWhiteSpaceAndAByteAsData) {
  // Every '=' here is followed by white space and then by another '=', a blank or the final x,
  // never by an LF, so the whole string must come back byte for byte.
  const std::string many = repeat("= ", 3000) + repeat("=\r", 3000) + repeat(" =\t", 3000);
  expect_all({
      {"blank then a letter", "a= b\n", "a= b\n"},
      {"CR then a letter", "a=\rb\n", "a=\rb\n"},
      {"white space then an escape", "a= \t=41\n", "a= \tA\n"},
      {"long white space then a letter", "a=" + std::string(1025, '\t') + "b\n",
       "a=" + std::string(1025, '\t') + "b\n"},
      {"thousands of them", many + "x\n", many + "x\n"},
      {"thousands of them, then prose", many + "x\n" + repeat("Hello, world!\n", 200),
       many + "x\n" + repeat("Hello, world!\n", 200)},
  });
}

// Bytes are read several at a time: each kind of byte that stops the reading, at every place.
TEST(Decoder, DecodesWhereverAByteFallsInAGroup) {
  std::vector<Conversion> lf, crlf;
  // Derives the CR LF expectation from the LF one by widening each LF of the output. That holds
  // only while no row decodes an LF from =0A, which is data and would stay a bare LF.
  const auto add = [&](const char* what, const std::string& input, const std::string& output) {
    lf.push_back({what, input, output});
    std::string with_crs;
    for (const char c : output) with_crs += c == '\n' ? "\r\n" : std::string(1, c);
    crlf.push_back({what, input, with_crs});
  };
  // Leads of 0 to 17 bytes put the stopping byte at every offset of a 16-byte group and at the
  // first two of the next, so sequences also straddle the boundary.
  for (std::size_t before = 0; before < 18; ++before) {
    const std::string lead(before, 'x');
    add("escape", lead + "=41y\n", lead + "Ay\n");
    add("line end after white space", lead + " \t\r\ny", lead + "\ny\n");
    add("soft line break", lead + "=\r\ny \n", lead + "y\n");
    add("equals before white space", lead + "= x\n", lead + "= x\n");
    add("white space at the end", lead + "  ", lead + "\n");
  }
  expect_all(lf);
  expect_all(crlf, crlf_ends());
}

// The decoder sets no limit on line length. In the last row 40 pieces of 75 bytes are joined by
// soft line breaks, and the empty line after them supplies the one LF behind the 3000 bytes.
TEST(Decoder, ReadsALongLineWhole) {
  expect_all({
      {"1200 literals", std::string(1200, 'b') + "\n", std::string(1200, 'b') + "\n"},
      {"break after 998 literals", std::string(998, 'b') + "=\nnext\n",
       std::string(998, 'b') + "next\n"},
      {"logical line of 3000 bytes", repeat(std::string(75, 'c') + "=\n", 40) + "\n",
       std::string(3000, 'c') + "\n"},
  });
}

// Only the '=' is settled as data when its digits fail; what follows is read anew. So in "==41"
// the second '=' still starts an escape, in "x=A=\ny" the second one is still a soft line break,
// and in "=A \n" the blank is still trailing.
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

// The row of many short lines turns 600 bytes into 900: with CR LF ends the output can be longer
// than the input, which plain decoding to LF shows only for an added last LF.
TEST(Decoder, WritesHardLineBreaksAsCrLfWhenAsked) {
  expect_all(
      {
          {"lines", "a\nb\r\n\n", "a\r\nb\r\n\r\n"},
          {"soft line break", "ab=\ncd\n", "abcd\r\n"},
          {"decoded LF is data", "x=0Ay\n", "x\ny\r\n"},
          {"white space at the end", "a \t\r\n", "a\r\n"},
          {"last line without LF", "abc", "abc\r\n"},
          {"one digit at the end of the input", "ab=4", "ab=4\r\n"},
          {"many short lines", repeat("a\n", 300), repeat("a\r\n", 300)},
      },
      crlf_ends());
}

// Left unended, a last line without LF stays so: it loses only its white space, as every line
// does; an input whose last line is ended, or joined by a soft line break, is decoded as before.
TEST(Decoder, LeavesALastLineWithoutLFUnendedWhenAsked) {
  const std::vector<Conversion> table = {
      {"last line without LF", "a\nbc", "a\nbc"},
      {"white space at its end", "abc \t\r", "abc"},
      {"white space alone", "abc\n \t", "abc\n"},
      {"one digit at the end of the input", "ab=4", "ab=4"},
      {"escape at the end of the input", "ab=41", "abA"},
      {"break at the end of the input", "abc=", "abc"},
      {"break then blanks at the end of the input", "ab= \t", "ab"},
      {"last line with LF", "abc\n", "abc\n"},
      {"empty input", "", ""},
  };
  qpconv::DecodeOptions unended;
  unended.end_last_line = false;
  expect_all(table, unended);
  std::vector<Conversion> crlf;
  // Each row is taken by value, so its output can be rewritten while the table stays as it is. No
  // row decodes an LF from an escape, so every LF in the outputs is a hard line end and becomes CR
  // LF.
  for (auto row : table) {
    std::string output;
    for (const char c : row.output) output += c == '\n' ? std::string("\r\n") : std::string(1, c);
    row.output = output;
    crlf.push_back(row);
  }
  unended.line_end = qpconv::LineEnd::crlf;
  expect_all(crlf, unended);
}

using Found = std::vector<std::pair<std::uint64_t, qpconv::Fault>>;

// The faults found in `input`, fed in blocks of `block` bytes on `path`; the output must be that
// of a decoder that is not strict.
Found faults_in(const std::string& input, qpconv::Path path = qpconv::decoder_path(),
                std::size_t block = std::string::npos) {
  FaultList list;
  qpconv::DecodeOptions options;
  options.faults = &list;
  // The list is read after convert returns, so faults that show only at the end of the input, such
  // as a single digit after '=', are in it. The default block size exceeds any input, which means
  // one block.
  const auto output = convert(qpconv::Decoder(options, path), input, block);
  // Strictness only adds reports and must not change a byte. As the reference runs on the plain
  // path, this also compares the two paths whenever `path` is another one.
  EXPECT_EQ(output, convert(qpconv::Decoder(qpconv::Path::plain), input))
      << "strict output of " << testing::PrintToString(input);
  return list.found;
}

// Offsets count from 0 in the encoded input, not in the output or the line. Faults are compared in
// order: by offset, with long_line before another fault at the same place.
TEST(Decoder, ReportsEachFaultAtItsFirstByte) {
  using enum qpconv::Fault;
  // A line may have 76 characters, its LF or CR LF not counted, so offset 76 is the first too
  // many. An escape that crosses the limit is reported there too: after 75 letters its '=' is at
  // 75 and its first digit at 76. On the second line the 3 bytes of "ab\n" shift the offset to 79.
  const std::string a76(76, 'a');
  const struct {
    const char* what;
    std::string input;
    Found faults;
  } table[] = {
      {"clean text", "Hello, world=21 caf=E9 a\tb\n=\nx=\r\ny=", {}},
      {"line ends LF and CR LF", "a\nb\r\n", {}},
      {"not hex digits", "a=ZZb\n", {{1, bad_escape}}},
      {"one digit before the line end", "=4\nab=4\r\n", {{0, bad_escape}, {5, bad_escape}}},
      {"one digit at the end of the input", "ab=4", {{2, bad_escape}}},
      {"equals before an escape", "==41\n", {{0, bad_escape}}},
      // A soft line break padded with white space: the padding is the one fault.
      {"equals before a blank", "a= \n", {{2, trailing_blank}}},
      {"padding before CR LF", "a= \t\r\nb\n", {{2, trailing_blank}}},
      {"padding at the end of the input", "ab= \t", {{3, trailing_blank}}},
      {"equals, a blank, then a character", "a= x\n", {{1, bad_escape}}},
      {"equals, a blank, then digits", "= 41\n", {{0, bad_escape}}},
      {"equals, a blank, then a CR that is data", "a= \rx\n", {{1, bad_escape}, {3, bad_byte}}},
      {"equals before a CR that is data", "=\rx\n", {{0, bad_escape}, {1, bad_byte}}},
      {"lowercase digits",
       "=4a=e9=Ab\n",
       {{0, lowercase_hex}, {3, lowercase_hex}, {6, lowercase_hex}}},
      {"lowercase digit at the end of the input", "=e9", {{0, lowercase_hex}}},
      {"8-bit, control and DEL bytes",
       "\xe9\x01\x7f\0\n"s,
       {{0, bad_byte}, {1, bad_byte}, {2, bad_byte}, {3, bad_byte}}},
      {"CR not before LF", "a\rb\n\r\r\nc\r", {{1, bad_byte}, {4, bad_byte}, {8, bad_byte}}},
      {"white space at the end of a line",
       "a \nok\n b\t \r\n",
       {{1, trailing_blank}, {8, trailing_blank}}},
      {"white space at the end of the input", "a \t", {{1, trailing_blank}}},
      {"white space alone", "  \n", {{0, trailing_blank}}},
      {"white space before a CR that is data", "a \rb\n", {{2, bad_byte}}},
      {"76 characters", a76 + "\n" + a76 + "\r\n" + a76, {}},
      {"77 characters", a76 + "b\n", {{76, long_line}}},
      {"far more, once", a76 + std::string(200, 'b') + "\nok\n", {{76, long_line}}},
      {"escape across column 77", std::string(75, 'a') + "=E9\n", {{76, long_line}}},
      {"CR at column 77 that is data", a76 + "\rx\n", {{76, long_line}, {76, bad_byte}}},
      {"white space at column 77", a76 + " \n", {{76, long_line}, {76, trailing_blank}}},
      {"second line", "ab\n" + a76 + "cd\n", {{79, long_line}}},
  };
  for (const auto& row : table) {
    EXPECT_EQ(faults_in(row.input, qpconv::Path::plain), row.faults) << row.what << ", plain";
    EXPECT_EQ(faults_in(row.input), row.faults) << row.what;
    // Blocks of 1 to 4 bytes cut a three-byte escape, or padding before CR LF, at each of its
    // inner places, so both the pending state and the offsets must carry over from block to block.
    for (std::size_t block = 1; block < 5; ++block) {
      EXPECT_EQ(faults_in(row.input, qpconv::Path::plain, block), row.faults)
          << row.what << ", blocks of " << block;
    }
  }
}

// Clean bytes are skipped several at a time: a fault is found at every place among them.
TEST(Decoder, ReportsAFaultWhereverItFallsInAGroup) {
  using enum qpconv::Fault;
  for (std::uint64_t before = 0; before < 18; ++before) {
    // The lead is exactly `before` bytes long and free of faults: for 17 it is five escapes and
    // "aa". Using escapes makes the skipping pass over valid ones as well as over letters.
    const std::string lead = repeat("=41", before / 3) + std::string(before % 3, 'a');
    // The space after \x01 ends the hex escape, which would otherwise take in the letters b to f
    // as digits. In the last row lead and filler add up to 80 characters for every lead, so the
    // fault stays at 76.
    const struct {
      std::string input;
      Found faults;
    } table[] = {
        {lead + "\x01 bcdefghijk\n", {{before, bad_byte}}},
        {lead + "=e9bcdefghijk\n", {{before, lowercase_hex}}},
        {lead + "=ZZbcdefghijk\n", {{before, bad_escape}}},
        {lead + "\rbcdefghijk\n", {{before, bad_byte}}},
        {lead + "\t \nbcdefghijk\n", {{before, trailing_blank}}},
        {lead + "= \nbcdefghijk\n", {{before + 1, trailing_blank}}},
        {lead + std::string(80 - before, 'b') + "\n", {{76, long_line}}},
    };
    for (const auto& row : table) {
      const auto what = testing::PrintToString(row.input);
      EXPECT_EQ(faults_in(row.input, qpconv::Path::plain), row.faults) << what << ", plain";
      EXPECT_EQ(faults_in(row.input), row.faults) << what;
      EXPECT_EQ(faults_in(row.input, qpconv::Path::plain, 7), row.faults)
          << what << ", blocks of 7";
    }
  }
}

}  // namespace
