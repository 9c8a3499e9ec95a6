// The header codecs: tables of RFC 2047's cases both ways, and properties over random text.

#include "qpconv/header.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec_run.hpp"

namespace {

using namespace std::string_literals;

// One case of a table: what it shows, printed if it fails, then the input and the exact output.
// The texts are std::string so that a row can hold zero bytes.
struct Row {
  const char* what;
  std::string input;
  std::string output;
};

// Each call makes a new encoder, so nothing passes from one row to the next. With default options
// the words are in UTF-8 and lines end in CR LF.
std::string encode(std::string_view text, const qpconv::HeaderEncodeOptions& options = {}) {
  return convert(qpconv::HeaderEncoder(options), text);
}

// No list of faults is given, so malformed words go through without a report. Tests that look at
// the faults use decode_strictly.
std::string decode(std::string_view text) { return convert(qpconv::HeaderDecoder(), text); }

void expect_encodings(const std::vector<Row>& table, const qpconv::HeaderEncodeOptions& options) {
  for (const auto& row : table) EXPECT_EQ(encode(row.input, options), row.output) << row.what;
}

qpconv::HeaderEncodeOptions in_charset(std::string_view charset, int start = 0) {
  return {.charset = charset, .start = start};
}

// These strings stand before the lists of pieces further down that copy them: constants of one
// source file are initialized in the order they are written, so a list placed above them would
// copy strings not yet made.
const std::string e_acute = "\xc3\xa9";           // é, two bytes
const std::string euro = "\xe2\x82\xac";          // €, three
const std::string grinning = "\xf0\x9f\x98\x80";  // U+1F600, four

// Only "=?" can open an encoded word, so '=', '?' and even "?=" by themselves leave a line as it
// is. Line ends are still made uniform: CRs before the LF are dropped and a missing LF is
// supplied, but empty input gives nothing.
TEST(HeaderEncoder, KeepsPrintableAsciiWithoutEqualsQuestionMark) {
  expect_encodings(
      {
          {"a subject", "Meeting at 10:00\n", "Meeting at 10:00\r\n"},
          {"every printable", "a_b?c=d ~!\"#$%&'()*+,-./:;<>@[\\]^`{|}\n",
           "a_b?c=d ~!\"#$%&'()*+,-./:;<>@[\\]^`{|}\r\n"},
          {"?= alone opens no word", "ok?= fine\n", "ok?= fine\r\n"},
          {"blanks at the ends", "  two  \n", "  two  \r\n"},
          {"an empty line", "\n", "\r\n"},
          {"CR LF", "abc\r\n", "abc\r\n"},
          {"CRs that end a line", "abc\r\r\n\r\n", "abc\r\n\r\n"},
          {"a last line without LF", "abc", "abc\r\n"},
          {"only CRs at the end", "\r", "\r\n"},
          {"no input", "", ""},
      },
      {});
}

// A single byte that cannot stand as it is turns its whole line into words, while the next line is
// judged afresh. A line with "=?" has to be turned too, or a decoder could take its text for a
// word. In a word '_' means a space, so a real underscore is written =5F.
TEST(HeaderEncoder, WritesAnyOtherLineAsQWords) {
  expect_encodings(
      {
          {"UTF-8", "caf" + e_acute + " au lait\n", "=?UTF-8?Q?caf=C3=A9_au_lait?=\r\n"},
          {"=? in the text", "a =?x?q?y?= b\n", "=?UTF-8?Q?a_=3D=3Fx=3Fq=3Fy=3F=3D_b?=\r\n"},
          {"letters, digits and !*+-/ stand for themselves", e_acute + "!*+-/azAZ09\n",
           "=?UTF-8?Q?=C3=A9!*+-/azAZ09?=\r\n"},
          {"other printables are escaped", "\x01\"#$%&'(),.:;<=>?@\n",
           "=?UTF-8?Q?=01=22=23=24=25=26=27=28=29=2C=2E=3A=3B=3C=3D=3E=3F=40?=\r\n"},
          {"and so are these", "\x01[\\]^_`{|}~\n",
           "=?UTF-8?Q?=01=5B=5C=5D=5E=5F=60=7B=7C=7D=7E?=\r\n"},
          {"a tab", "a\tb\n", "=?UTF-8?Q?a=09b?=\r\n"},
          {"a CR inside the line", "a\rb\r\n", "=?UTF-8?Q?a=0Db?=\r\n"},
          {"a zero byte", "a\0b\n"s, "=?UTF-8?Q?a=00b?=\r\n"},
          {"DEL", "\x7f\n", "=?UTF-8?Q?=7F?=\r\n"},
          {"a last line without LF", e_acute, "=?UTF-8?Q?=C3=A9?=\r\n"},
          {"two lines", "x" + e_acute + "\nplain\n", "=?UTF-8?Q?x=C3=A9?=\r\nplain\r\n"},
      },
      {});
  // The charset is a label alone: the byte 0xE9 is written as =E9 under either name, without
  // conversion. The next table shows that a language after '*' is kept as part of the label.
  expect_encodings({{"Latin-1", "caf\xe9\n", "=?ISO-8859-1?Q?caf=E9?=\r\n"}},
                   in_charset("ISO-8859-1"));
  expect_encodings({{"a language", "\xe9\n", "=?iso-8859-1*fr?Q?=E9?=\r\n"}},
                   in_charset("iso-8859-1*fr"));
  // The line end asked for applies to lines written as words and to lines kept as they are.
  qpconv::HeaderEncodeOptions lf;
  lf.line_end = qpconv::LineEnd::lf;
  expect_encodings({{"LF", "\xe9\nb\n", "=?UTF-8?Q?=E9?=\nb\n"}}, lf);
}

TEST(HeaderEncoder, KeepsUtf8CharactersWholeInAWord) {
  // 63 characters of text fit in a word of UTF-8 (75 less "=?UTF-8?Q?" and "?=").
  const auto word = [](const std::string& text) { return "=?UTF-8?Q?" + text + "?="; };
  // An é takes 6 characters, so ten make 60 and an eleventh would pass 63; euro signs take 9, and
  // seven fill the word exactly. Bytes that form no character may be parted: after 60 letters the
  // =ED of a surrogate fills the first word and its other two bytes open the next.
  expect_encodings(
      {
          {"2 bytes: 10 to a word", repeat(e_acute, 11) + "\n",
           word(repeat("=C3=A9", 10)) + "\r\n " + word("=C3=A9") + "\r\n"},
          {"3 bytes: 7", repeat(euro, 8) + "\n",
           word(repeat("=E2=82=AC", 7)) + "\r\n " + word("=E2=82=AC") + "\r\n"},
          {"4 bytes: 5", repeat(grinning, 6) + "\n",
           word(repeat("=F0=9F=98=80", 5)) + "\r\n " + word("=F0=9F=98=80") + "\r\n"},
          {"a character after 61 characters goes to the next word",
           std::string(61, 'a') + e_acute + "\n",
           word(std::string(61, 'a')) + "\r\n " + word("=C3=A9") + "\r\n"},
          {"bytes that are no character are bytes apart",
           "\xc3z" + std::string(59, 'a') + "\xe0\x80\x80\n",
           word("=C3z" + std::string(59, 'a')) + "\r\n " + word("=E0=80=80") + "\r\n"},
          {"a character cut off by the line end", std::string(62, 'a') + "\xe2\x82\n",
           word(std::string(62, 'a')) + "\r\n " + word("=E2=82") + "\r\n"},
          {"a surrogate is no character", std::string(60, 'a') + "\xed\xa0\x80\n",
           word(std::string(60, 'a') + "=ED") + "\r\n " + word("=A0=80") + "\r\n"},
      },
      {});
  // In another charset a word breaks between any two bytes.
  expect_encodings(
      {{"Latin-1", std::string(55, 'a') + e_acute + "\n",
        "=?ISO-8859-1?Q?" + std::string(55, 'a') + "=C3?=\r\n =?ISO-8859-1?Q?=A9?=\r\n"}},
      in_charset("ISO-8859-1"));
}

// The start counts against the first line only. 67 characters are left after 9, so a word there
// holds 55 of text once its 12 characters of frame are taken off, and words on the following lines
// have their full length again. From 70 just 6 are left, too few for any word, so the output opens
// with a fold; an empty line needs no room and has none.
TEST(HeaderEncoder, FitsTheFirstLineAfterTheFieldsName) {
  // "Subject: " takes 9 of the first line's 76.
  expect_encodings(
      {
          {"a line that fits", std::string(67, 'a') + "\n", std::string(67, 'a') + "\r\n"},
          {"folded before the last space that fits",
           std::string(60, 'a') + " " + std::string(10, 'b') + "\n",
           std::string(60, 'a') + "\r\n " + std::string(10, 'b') + "\r\n"},
          {"words", std::string(60, 'a') + e_acute + "\n",
           "=?UTF-8?Q?" + std::string(55, 'a') + "?=\r\n =?UTF-8?Q?" + std::string(5, 'a') +
               "=C3=A9?=\r\n"},
      },
      in_charset("UTF-8", 9));
  // A name that leaves no room for a word: the words begin on the next line.
  expect_encodings({{"no room", e_acute + "\n", "\r\n =?UTF-8?Q?=C3=A9?=\r\n"},
                    {"room for an empty line", "\n", "\r\n"}},
                   in_charset("UTF-8", 70));
  // With nothing before it the first line has 76 characters, yet the word on it stops at 75, the
  // limit for a word itself.
  expect_encodings({{"a word of 75 on a line of its own", std::string(70, 'a') + e_acute + "\n",
                     "=?UTF-8?Q?" + std::string(63, 'a') + "?=\r\n =?UTF-8?Q?" +
                         std::string(7, 'a') + "=C3=A9?=\r\n"}},
                   in_charset("UTF-8", 0));
}

// A line is folded by putting a line end before a space, which then opens the next line, so
// unfolding gives back the same text. The last space that keeps the line within 76 is taken:
// fifteen of "word " come to 74 without the last space, and a sixteenth would make 79. A fold must
// have something other than blanks after it, so 76 letters and two spaces cannot be folded and are
// written as words.
TEST(HeaderEncoder, FoldsLongAsciiLinesBeforeSpaces) {
  const std::string a(70, 'a'), b(70, 'b');
  expect_encodings(
      {
          {"76 characters", std::string(76, 'x') + "\n", std::string(76, 'x') + "\r\n"},
          {"at the space", a + " " + b + "\n", a + "\r\n " + b + "\r\n"},
          {"at the last space a word follows", "x y " + std::string(73, 'a') + "\n",
           "x y\r\n " + std::string(73, 'a') + "\r\n"},
          {"before the last space of a run", a + "   " + b + "\n", a + "  \r\n " + b + "\r\n"},
          {"as late as fits", "aa " + std::string(72, 'c') + " " + b + "\n",
           "aa " + std::string(72, 'c') + "\r\n " + b + "\r\n"},
          {"many lines", repeat("word ", 40) + "end\n",
           repeat("word ", 14) + "word\r\n" + repeat(" word", 15) + "\r\n" + repeat(" word", 10) +
               " end\r\n"},
          {"blanks at the end are not a line of their own", std::string(76, 'x') + "  \n",
           "=?UTF-8?Q?" + std::string(63, 'x') + "?=\r\n =?UTF-8?Q?" + std::string(13, 'x') +
               "__?=\r\n"},
          // A word too long for a line cannot be folded: the line is written as words.
          {"a word, then one too long", "ab " + std::string(77, 'x') + "\n",
           "=?UTF-8?Q?ab_" + std::string(60, 'x') + "?=\r\n =?UTF-8?Q?" + std::string(17, 'x') +
               "?=\r\n"},
          {"77 characters", std::string(77, 'x') + "\n",
           "=?UTF-8?Q?" + std::string(63, 'x') + "?=\r\n =?UTF-8?Q?" + std::string(14, 'x') +
               "?=\r\n"},
      },
      {});
  // The longest line held stays as it is; one byte more, and it is written as words.
  const std::string longest = repeat(std::string(9, 'w') + " ", 99) + std::string(8, 'e');
  // The line is 99 times 10 characters and 8 more, 998 in all. The check ties that sum to the
  // encoder's constant, as the tests below need a line exactly at the limit.
  ASSERT_EQ(longest.size(), qpconv::HeaderEncoder::longest_kept_line);
  EXPECT_EQ(decode(encode(longest + "\n")), longest + "\r\n");
  // The line of 998 is folded and has no words in it, while the one of 999 opens with a word
  // although it could be folded just as well. Both must decode to what went in.
  EXPECT_EQ(encode(longest + "\n").find("=?"), std::string::npos);
  EXPECT_EQ(encode(longest + "e\n").find("=?UTF-8?Q?wwwwwwwww_"), 0u);
  EXPECT_EQ(decode(encode(longest + "e\n")), longest + "e\r\n");
}

// A line of dots has no space to fold at, so it must be written as words, and in a word each dot
// becomes =2E.
TEST(HeaderEncoder, WritesTheLongestOutputOfAHeldLineInTheSmallestRoom) {
  // Every byte an escape, in words of the longest charset, the first of them holding one only.
  const std::string charset(40, 'c');
  // The opening "=?", the charset of 40 and "?Q?" take 45 characters, and "?=" takes 2. A start of
  // 26 leaves 50 on the first line, so 3 remain, room for one escape. Later words have 28
  // characters for text and hold nine.
  const qpconv::HeaderEncodeOptions options{.charset = charset, .start = 26};
  const std::string line(qpconv::HeaderEncoder::longest_kept_line, '.');
  // The block is the line and its LF together, so the encoder gets the whole line in one go. The
  // output must then be no longer than the smallest room a caller has to offer.
  const auto encoded = convert(qpconv::HeaderEncoder(options), line + "\n", line.size() + 1, 0);
  EXPECT_LE(encoded.size(), qpconv::HeaderEncoder::min_output);
  // The first escape begins at 45, right after the opening, and "?=" follows at once: the first
  // word holds one byte, as the case intends.
  EXPECT_EQ(encoded.find("=2E?="), 45u) << encoded.substr(0, 80);
  EXPECT_EQ(decode(encoded), line + "\r\n");
}

// What a decoding gave: the text, and each fault with the offset in the input at which the
// malformed word starts.
struct Found {
  std::string output;
  std::vector<std::pair<std::uint64_t, qpconv::Fault>> faults;
};

// Decodes with a list for the faults, by default in one block and with room of 64 KiB. Smaller
// values make the decoder stop and go on in the middle of words; the result has to stay the same.
Found decode_strictly(std::string_view text, std::size_t block = std::string_view::npos,
                      std::size_t room = 1 << 16) {
  FaultList faults;
  // The decoder holds just a pointer to the list, so the list is declared first and outlives it.
  auto output = convert(qpconv::HeaderDecoder({.faults = &faults}), text, block, room);
  return {std::move(output), faults.found};
}

TEST(HeaderDecoder, DecodesQAndBWords) {
  for (const auto& row : std::vector<Row>{
           {"Q", "=?UTF-8?Q?caf=C3=A9_au_lait?=", "caf" + e_acute + " au lait"},
           {"lowercase", "=?utf-8?q?caf=c3=a9?=", "caf" + e_acute},
           {"B", "=?UTF-8?B?Y2Fmw6k=?=", "caf" + e_acute},
           {"b", "=?utf-8?b?YWJj?=", "abc"},
           {"B, two padding", "=?x?B?YQ==?=", "a"},
           {"an empty text",
            "=?x?Q?"
            "?=|=?x?B?"
            "?=",
            "|"},
           {"a language", "=?UTF-8*en?Q?a?=", "a"},
           {"any charset, unconverted", "=?ISO-8859-1?Q?caf=E9?=", "caf\xe9"},
           {"a '=' that is no escape stands for itself", "=?x?Q?100=_=4?=", "100= =4"},
           {"in text", "Subject: Re: =?UTF-8?Q?caf=C3=A9?= (2)\n",
            "Subject: Re: caf\xc3\xa9 (2)\n"},
           {"next to text", "a=?x?Q?b?=c", "abc"},
           {"a word after a word that was not", "=?x?Q?a=?x?Q?b?=", "=?x?Q?ab"},
       }) {
    EXPECT_EQ(decode(row.input), row.output) << row.what;
  }
}

// Blanks after a word can be dropped only when the next thing turns out to be a word as well, so
// the decoder has to hold them until then. It holds up to 64; with 65 the gap goes out as text
// even before a word. A fold within the gap goes with it, while a fold in plain text loses its
// line end and keeps its blank.
TEST(HeaderDecoder, DropsWhiteSpaceBetweenWordsAndUnfolds) {
  for (const auto& row : std::vector<Row>{
           {"between two words", "=?x?Q?a?= \t =?x?Q?b?=", "ab"},
           {"across a fold", "=?x?Q?a?=\r\n =?x?Q?b?=\n\t=?x?B?Yw==?=", "abc"},
           {"blanks, then a fold", "=?x?Q?a?=  \r\n\t =?x?Q?b?=", "ab"},
           {"not before text", "=?x?Q?a?= b =?x?Q?c?=", "a b c"},
           {"not before a word that is not", "=?x?Q?a?= =?x?X?b?=", "a =?x?X?b?="},
           {"not after the last word", "=?x?Q?a?= \r\nTo: b\n", "a \r\nTo: b\n"},
           {"at the end of the input", "=?x?Q?a?= ", "a "},
           {"folds in text", "a\r\n b\n\tc\r\nd", "a b\tc\r\nd"},
           {"a line end that is no fold", "a\r\nb\nc\r\n", "a\r\nb\nc\r\n"},
           {"a CR alone", "a\rb\r", "a\rb\r"},
           {"a long gap is kept",
            "=?x?Q?a?=" + std::string(65, ' ') + "=?x?Q?b?=", "a" + std::string(65, ' ') + "b"},
           {"the longest gap dropped", "=?x?Q?a?=" + std::string(64, ' ') + "=?x?Q?b?=", "ab"},
       }) {
    EXPECT_EQ(decode(row.input), row.output) << row.what;
  }
}

TEST(HeaderDecoder, ReportsMalformedWordsAndPassesThemAsText) {
  using qpconv::Fault;
  // The lengths are 6 for the opening, 67 or 990 for the text and 2 for the close, so 75 and 998.
  // The checks keep both strings at the decoder's limits if the constants change.
  const std::string longest = "=?x?Q?" + std::string(67, 'a') + "?=";
  ASSERT_EQ(longest.size(), qpconv::longest_word);
  const std::string longest_read = "=?x?Q?" + std::string(990, 'a') + "?=";
  ASSERT_EQ(longest_read.size(), qpconv::HeaderDecoder::longest_read_word);
  // The rows give the offset and kind of each expected fault, in the order of the reports. A fault
  // does not always mean that the word stays as it is: a bad Q escape or a length over 75 is
  // reported and the word still decoded, while bad base64 or an unknown encoding leaves it as
  // written. A word of two faults lists both at the same offset.
  const struct {
    const char* what;
    std::string input;
    std::string output;
    std::vector<std::pair<std::uint64_t, Fault>> faults;
  } table[] = {
      {"an unknown encoding", "ok =?x?X?abc?=", "ok =?x?X?abc?=", {{3, Fault::unknown_encoding}}},
      {"an encoding of two letters", "=?x?QQ?a?=", "=?x?QQ?a?=", {{0, Fault::unknown_encoding}}},
      {"a bad base64 digit", "=?x?B?Y!==?=", "=?x?B?Y!==?=", {{0, Fault::bad_base64}}},
      {"base64 cut short", "=?x?B?YWJ?=", "=?x?B?YWJ?=", {{0, Fault::bad_base64}}},
      {"padding inside", "=?x?B?Y=Jj?=", "=?x?B?Y=Jj?=", {{0, Fault::bad_base64}}},
      {"a bad Q escape, decoded", "=?x?Q?a=ZZ?=", "a=ZZ", {{0, Fault::bad_word_escape}}},
      {"no ?= before a space", "=?x?Q?a b?=", "=?x?Q?a b?=", {{0, Fault::unclosed_word}}},
      {"no ?= before the line end", "a =?x?Q?a\r\n b", "a =?x?Q?a b", {{2, Fault::unclosed_word}}},
      {"no ?= before the end", "=?x?Q?abc?", "=?x?Q?abc?", {{0, Fault::unclosed_word}}},
      {"the longest word", longest, std::string(67, 'a'), {}},
      // Longer words are decoded, as they are written (by Python's email package, for one).
      {"a word one longer",
       "=?x?Q?" + std::string(68, 'a') + "?=",
       std::string(68, 'a'),
       {{0, Fault::long_word}}},
      {"a long word that is not one",
       "=?x?X?" + std::string(68, 'a') + "?=",
       "=?x?X?" + std::string(68, 'a') + "?=",
       {{0, Fault::long_word}, {0, Fault::unknown_encoding}}},
      {"the longest word held", longest_read, std::string(990, 'a'), {{0, Fault::long_word}}},
      {"a word longer than that",
       "=?x?Q?" + std::string(991, 'a') + "?= ",
       "=?x?Q?" + std::string(991, 'a') + "?= ",
       {{0, Fault::long_word}}},
      {"a word that ends a text", "=?x?Q?a=?x?Q?b?=", "=?x?Q?ab", {{0, Fault::unclosed_word}}},
      // What never got to its text is text, and no fault.
      {"=? in text", "a=?b c =? =?x? =?x?Q =??Q?a?= =", "a=?b c =? =?x? =?x?Q =??Q?a?= =", {}},
  };
  for (const auto& row : table) {
    const auto found = decode_strictly(row.input);
    EXPECT_EQ(found.output, row.output) << row.what;
    EXPECT_EQ(found.faults, row.faults) << row.what;
    // Reporting must not change the output, so each row is decoded again without a list.
    EXPECT_EQ(decode(row.input), row.output) << row.what << ", not strict";
  }
}

// Random text from pieces that matter to the codecs, in lines of every length.
std::string random_text(std::mt19937& rng, const std::vector<std::string>& pieces,
                        std::size_t most = 300) {
  // The length counts pieces and not characters, and a piece may be up to 1000 characters long. It
  // may be 0, which gives an empty text.
  std::uniform_int_distribution<std::size_t> length(0, most);
  // Both ends of the distribution can come up, hence the size less 1. The list must not be empty,
  // or that would wrap around to a huge index.
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string text;
  for (std::size_t n = length(rng); n > 0; --n) text += pieces[pick(rng)];
  return text;
}

// No piece has an LF, so a text made of them is a single line whatever order they come in. Broken
// UTF-8, CRs and a zero byte force words; the run of 80 letters cannot be folded, and the run of
// 30 blanks tests folds in long gaps.
const std::vector<std::string> header_text_pieces = {
    "a",
    "Z",
    "9",
    " ",
    "  ",
    "word ",
    "_",
    "?",
    "=",
    "=?",
    "?=",
    "\t",
    "\r",
    "\0"s,
    "\x7f",
    e_acute,
    euro,
    grinning,
    "\xe9",
    "\xc3",
    "\x80",
    "\xf4\x90\x80\x80",
    std::string(80, 'x'),
    std::string(30, ' '),
};

// Printable ASCII only, where lines stay as they are if they can be folded.
const std::vector<std::string> ascii_text_pieces = {
    "a",
    "Z",
    "word ",
    " ",
    "  ",
    "_",
    "?",
    "=",
    "~",
    std::string(40, 'x'),
    std::string(80, 'y'),
    std::string(30, ' '),
};

// Adds line ends for the tests that need several lines. It copies the list above it, so it must
// stay below.
const std::vector<std::string> header_line_pieces = [] {
  auto pieces = header_text_pieces;
  pieces.insert(pieces.end(), {"\n", "\r\n", "\r\r\n"});
  return pieces;
}();

// Words that decode, words with each kind of fault, and loose parts that can join into either. The
// run of 1000 letters passes the 998 characters a word may have to be read, the run of 70 opens
// words over 75, and the 70 blanks are more than a gap that is dropped.
const std::vector<std::string> encoded_pieces = {
    "=?UTF-8?Q?caf=C3=A9?=",
    "=?x?B?YWJj?=",
    "=?x?b?YQ==?=",
    "=?x?Q?_=ZZ?=",
    "=?x?X?a?=",
    "=?x?B?Y!?=",
    "=?",
    "?=",
    "=",
    "?",
    "Q",
    "B",
    "a",
    " ",
    "\t",
    "\r",
    "\n",
    "\r\n ",
    "\n\t",
    "=?x?Q?" + std::string(70, 'q'),
    "=?x?Q?" + std::string(1000, 'q'),
    std::string(70, ' '),
    "\xe9",
};

// What encoding `text` as one field and decoding it again must give: the text without the CRs
// that end it, with a line end.
std::string field_decoded(std::string text, std::string_view line_end = "\r\n") {
  while (!text.empty() && text.back() == '\r') text.pop_back();
  // The encoder takes CRs before the LF as part of the line end, so "ab\r\r" must come back as
  // "ab\r\n". CRs inside the text are data and stay.
  return text.append(line_end);
}

// The first way in which the header lines `encoded` break the layout, or "" if none: no line
// longer than 76 characters (the first of each field taking `start` more), no word longer than 75,
// each of them Q of the charset, whole UTF-8 characters if `utf8`.
std::string layout_fault(const std::string& encoded, int start, bool utf8) {
  // The text may hold neither '?' nor a space, as both are escaped in a word, so a match ends at
  // the word's own "?=" and cannot run on into the next.
  static const std::regex q_word(R"(=\?UTF-8\?Q\?([^? ]*)\?=)");
  // Checks lead bytes and the number of bytes after them, not every rule of UTF-8. That is enough
  // to find a character parted between two words, since one word would end short and the other
  // begin with a continuation byte.
  static const std::regex whole_characters(
      R"(([\x00-\x7f]|[\xc2-\xdf][\x80-\xbf]|)"
      R"([\xe0-\xef][\x80-\xbf]{2}|[\xf0-\xf4][\x80-\xbf]{3})*)");
  bool first = true;
  for (std::size_t at = 0; at < encoded.size();) {
    const auto end = encoded.find("\r\n", at);
    if (end == std::string::npos) return "a line without its line end at " + std::to_string(at);
    const std::string line = encoded.substr(at, end - at);
    const bool folded = line.starts_with(' ');
    // The start counts only for a field's first line, because a folded line has nothing before it
    // but its space. With a start of 9, the first line may have 67 characters and the next ones
    // 76.
    if (line.size() + (folded || !first ? 0 : static_cast<std::size_t>(start)) > 76) {
      return "a line too long: " + line;
    }
    first = false;
    // The iterators point into the line and the expression, so both must be named objects that
    // outlive the loop. An iterator made without arguments marks the end.
    for (std::sregex_iterator word(line.begin(), line.end(), q_word), none; word != none; ++word) {
      if (word->length() > 75) return "a word too long: " + word->str();
      // Each word is decoded by itself: joined with its neighbours, the halves of a parted
      // character would come together again and go unnoticed.
      const auto bytes = convert(qpconv::HeaderDecoder(), word->str());
      if (utf8 && !std::regex_match(bytes, whole_characters)) {
        return "a word not of whole characters: " + word->str();
      }
    }
    at = end + 2;
    // A line that does not open with a space is no continuation, so it begins a new field and the
    // start counts again.
    if (at < encoded.size() && encoded[at] != ' ') first = true;
  }
  return "";
}

// Options out of range are refused, never taken as the nearest: no codec is made of them.
TEST(HeaderCodecs, RefuseOptionsOutOfRange) {
  const std::string longest(qpconv::longest_charset, 'x'), too_long = longest + 'x';
  // Each entry spoils a single option and leaves the others at their defaults, so a refusal can
  // have no other reason. The charset that is refused for its length is one character over the
  // longest allowed.
  const std::vector<std::pair<const char*, qpconv::HeaderEncodeOptions>> refused = {
      {"no charset", {.charset = ""}},
      {"a charset with a '?'", {.charset = "UTF?8"}},
      {"a charset of 41 characters", {.charset = too_long}},
      {"a start below 0", {.start = -1}},
      {"a start past the line", {.start = 77}},
      {"a line end that is none", {.line_end = static_cast<qpconv::LineEnd>(2)}},
      {"a reserved word set", {.reserved = {1}}},
  };
  // The length estimate takes the same options and must refuse them as the constructor does, or a
  // caller could size a buffer for an encoder that cannot be made.
  for (const auto& [what, options] : refused) {
    EXPECT_THROW(qpconv::HeaderEncoder{options}, qpconv::OptionsError) << what;
    EXPECT_THROW(qpconv::encoded_max_length(1, options), qpconv::OptionsError) << what;
  }
  // The longest charset and the largest start are accepted together, so the limits themselves are
  // in range.
  EXPECT_NO_THROW(qpconv::HeaderEncoder(in_charset(longest, qpconv::longest_header_start)));
  // The second reserved word is set here and the first is 0, so both have to be looked at.
  EXPECT_THROW(qpconv::HeaderDecoder({.reserved = {0, 1}}), qpconv::OptionsError);
}

// A reset codec is fresh: what it held of the input before is gone, its options stay.
TEST(HeaderCodecs, ResetForgetsTheInputAndKeepsTheOptions) {
  qpconv::HeaderEncoder encoder(in_charset("ISO-8859-1", 9));
  std::string scratch(qpconv::HeaderEncoder::min_output, '\0');
  // The line has no LF yet, so the encoder is still in the middle of it when it is reset. Anything
  // it kept would show up in front of the next output.
  encoder.feed("caf\xe9", scratch);
  encoder.reset();
  // Compared with a new encoder of the same options: the charset shows in the words and the start
  // in where they break.
  EXPECT_EQ(convert(encoder, "\xe9t\xe9\n"), encode("\xe9t\xe9\n", in_charset("ISO-8859-1", 9)));
  EXPECT_EQ(encoder.options().charset, "ISO-8859-1");
  EXPECT_EQ(encoder.options().start, 9);

  qpconv::HeaderDecoder decoder;
  // Stops inside an open word. Without a full reset, "caf" or the state of being in a word would
  // leak into the next text.
  decoder.feed("=?UTF-8?Q?caf", scratch);
  decoder.reset();
  EXPECT_EQ(convert(decoder, "=?UTF-8?Q?=C3=A9?= x"), e_acute + " x");
}

TEST(HeaderProperty, EncodingKeepsTheLayoutAndDecodesBack) {
  // The seed is fixed, so a failure comes again on the next run with the same standard library.
  std::mt19937 rng(2047);
  for (int n = 0; n < 3000; ++n) {
    // The start depends on n modulo 3 and the size of the text on n modulo 10. As 3 and 10 have no
    // common factor, each size meets each start.
    const int start = n % 3 == 0 ? 0 : n % 3 == 1 ? 9 : 40;
    // Even runs take text that mostly needs words, odd runs printable ASCII that can often be
    // folded. One run in five may be long, to pass the limit of 998 characters for a kept line.
    auto text = n % 2 == 0 ? random_text(rng, header_text_pieces, n % 10 == 0 ? 500 : 60)
                           : random_text(rng, ascii_text_pieces, n % 10 == 1 ? 300 : 30);
    const auto encoded = encode(text + "\n", in_charset("UTF-8", start));
    const auto trace = testing::PrintToString(text) + ", start " + std::to_string(start);
    // Whole characters are not asked for here, because the pieces include bytes that are no UTF-8.
    ASSERT_EQ(layout_fault(encoded, start, false), "") << trace;
    ASSERT_EQ(decode(encoded), field_decoded(text)) << trace;
  }
}

TEST(HeaderProperty, WellFormedUtf8StaysWholeInEachWord) {
  std::mt19937 rng(3629);
  // Besides common characters, the list has the lowest of two bytes, U+0080, and the highest of
  // three and of four, U+FFFF and U+10FFFF. There is no '?', so "=?" cannot arise, and no CR, so
  // the text comes back exactly.
  const std::vector<std::string> characters = {
      "a", " ", "_", "=", e_acute, euro, grinning, "\xc2\x80", "\xef\xbf\xbf", "\xf4\x8f\xbf\xbf"};
  for (int n = 0; n < 1000; ++n) {
    const auto text = random_text(rng, characters, 200);
    // Starts from 0 to 19 move the end of the first word through the characters, so breaks fall
    // due at different bytes of them.
    const auto encoded = encode(text + "\n", in_charset("UTF-8", n % 20));
    ASSERT_EQ(layout_fault(encoded, n % 20, true), "") << testing::PrintToString(text);
    ASSERT_EQ(decode(encoded), text + "\r\n") << testing::PrintToString(text);
  }
}

TEST(HeaderProperty, TheSameHoweverTheInputIsSplit) {
  std::mt19937 rng(822);
  std::uniform_int_distribution<std::size_t> block(1, 100);
  for (int n = 0; n < 300; ++n) {
    // Enough lines that the output outgrows the smallest room, for the codecs to stop and resume.
    std::string lines = random_text(rng, header_line_pieces, 4000);
    // With a start of 9 the encoder also has to know across blocks whether it is on a field's
    // first line.
    for (const auto start : {0, 9}) {
      const qpconv::HeaderEncodeOptions options{.start = start};
      const auto whole = convert(qpconv::HeaderEncoder(options), lines);
      // Blocks are from 1 to 100 bytes, so line ends, characters and escapes are cut at any point,
      // and the shift is from 0 to 31.
      const std::size_t size = block(rng), shift = block(rng) % 32;
      ASSERT_EQ(convert(qpconv::HeaderEncoder(options), lines, size, 0, shift), whole)
          << "blocks of " << size << ": " << testing::PrintToString(lines);
    }
    const std::string encoded = random_text(rng, encoded_pieces, 2000);
    const auto whole = decode_strictly(encoded);
    const std::size_t size = block(rng);
    // The faults are compared as well as the output: their offsets count from the start of the
    // whole input, not of the block in which a word was found.
    const auto split = decode_strictly(encoded, size, 0);
    ASSERT_EQ(split.output, whole.output) << size << ": " << testing::PrintToString(encoded);
    ASSERT_EQ(split.faults, whole.faults) << size << ": " << testing::PrintToString(encoded);
  }
}

TEST(HeaderProperty, LinesAreEncodedApart) {
  // What the workers of a large file rely on: a fresh encoder after any LF writes what one
  // encoder would.
  std::mt19937 rng(5322);
  for (int n = 0; n < 300; ++n) {
    const auto lines = random_text(rng, header_line_pieces, 400);
    // Cuts after the first LF in the second half. Without one there is nothing to cut, and the
    // text is skipped.
    const auto cut = lines.find('\n', lines.size() / 2);
    if (cut == std::string::npos) continue;
    const auto head = std::string_view(lines).substr(0, cut + 1);
    const auto tail = std::string_view(lines).substr(cut + 1);
    // The second part may be empty, which encodes to nothing. It may also open with blanks: the
    // encoder treats it as a line of its own and not as a continuation of the one before, so the
    // cut changes nothing.
    ASSERT_EQ(encode(head) + encode(tail), encode(lines)) << testing::PrintToString(lines);
  }
}

}  // namespace
