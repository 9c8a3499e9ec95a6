// The program as a command: each form, its messages on standard error and its exit status.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_run.hpp"

namespace {

using namespace std::string_literals;

const std::string text = "caf\xe9 = 100%\n";
const std::string encoded = "caf=E9=20=3D=20100%\r\n";

class Command : public Program {
 protected:
  // Runs `qpconv args...` with `input` on standard input and expects `output` on standard output,
  // `errors` on standard error and the exit status `status`.
  void expect_command(const std::vector<std::string>& args, const std::string& input,
                      const std::string& output, const std::string& errors = "",
                      int status = 0) const {
    std::vector<std::string> command = {QPCONV};
    command.insert(command.end(), args.begin(), args.end());
    const auto outcome = run(input, command);
    const auto trace = testing::PrintToString(args);
    EXPECT_EQ(outcome.transcript, output) << trace;
    EXPECT_EQ(outcome.errors, errors) << trace;
    EXPECT_EQ(outcome.status, status) << trace;
  }
};

TEST_F(Command, FiltersStandardInputToStandardOutput) {
  expect_command({"-e"}, text, encoded);
  expect_command({"--encode", "-", "-"}, text, encoded);
  expect_command({"-d"}, encoded, text);
  expect_command({"--decode", "-"}, encoded, text);
}

TEST_F(Command, ConvertsFilesByName) {
  write_file(dir / "letter.txt", text);
  expect_command({"-e", "letter.txt", "letter.qp"}, "", "");
  EXPECT_EQ(read_file(dir / "letter.qp"), encoded);
  expect_command({"-d", "letter.qp"}, "", text);
  expect_command({"-d", "-", "back.txt"}, encoded, "");
  EXPECT_EQ(read_file(dir / "back.txt"), text);
  // After --, a name that looks like an option is a name.
  write_file(dir / "-e", text);
  expect_command({"-e", "--", "-e", "--"}, "", "");
  EXPECT_EQ(read_file(dir / "--"), encoded);
}

TEST_F(Command, AnswersHelpAndVersion) {
  for (const char* option : {"-h", "--help"}) {
    const auto outcome = run("", {QPCONV, option, "--bogus"});
    EXPECT_TRUE(outcome.transcript.starts_with("Usage: qpconv")) << outcome.transcript;
    // Every option, on a line of its own.
    for (const char* form :
         {"  -e, --encode  ", "  -d, --decode  ", "  -b, --binary  ", "  -c, --compact  ",
          "  -w, --width=N  ", "      --escape=CHARS  ", "  -i, --ebcdic  ", "  -p, --paranoid  ",
          "  -u, --utf8  ", "      --lf  ", "      --crlf  ", "      --strict  ",
          "  -j, --jobs=N  ", "  -H, --header[=CHARSET]\n ", "      --header-start=N\n ",
          "  -h, --help  ", "  -V, --version  "}) {
      EXPECT_NE(outcome.transcript.find("\n"s + form), std::string::npos) << form;
    }
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(outcome.status, 0);
  }
  for (const char* option : {"-V", "--version"}) {
    const auto outcome = run("", {QPCONV, option});
    EXPECT_TRUE(outcome.transcript.starts_with("qpconv " QPCONV_VERSION "\ncodec path: "))
        << outcome.transcript;
    EXPECT_EQ(outcome.status, 0);
  }
}

TEST_F(Command, RefusesAWrongCommandLine) {
  const std::string usage = "; usage: qpconv -e|-d [INPUT [OUTPUT]]\n";
  const struct {
    std::vector<std::string> args;
    std::string error;
  } table[] = {
      {{"-x"}, "unknown option '-x'"},
      {{"--encode=yes"}, "option '--encode' takes no value"},
      {{"in.txt"}, "no direction given (-e or -d)"},
      {{"-e", "-d"}, "-e and -d both given"},
      {{"-ed"}, "-e and -d both given"},
      {{"-e", "a", "b", "c"}, "extra operand 'c'"},
      {{"-ex"}, "unknown option '-x'"},
      {{"-e", "--bogus"}, "unknown option '--bogus'"},
      {{"-e", "--c"}, "option '--c' is ambiguous (--compact, --crlf)"},
      {{"--e"}, "option '--e' is ambiguous (--encode, --escape, --ebcdic)"},
      {{"-d", "--lf=yes"}, "option '--lf' takes no value"},
      {{"-e", "-w"}, "option '-w' needs a value"},
      {{"-e", "--width"}, "option '--width' needs a value"},
      {{"-e", "--escape"}, "option '--escape' needs a value"},
      {{"-e", "-w", "3"}, "width '3' is not a number from 4 to 76"},
      {{"-ew77"}, "width '77' is not a number from 4 to 76"},
      {{"-e", "--width=6O"}, "width '6O' is not a number from 4 to 76"},
      {{"-e", "--width="}, "width '' is not a number from 4 to 76"},
      {{"-e", "--escape=a b"}, "--escape takes only the characters from ! to ~"},
      {{"-e", "--strict"}, "option '--strict' applies to decoding (-d) only"},
      {{"--str", "-e"}, "option '--strict' applies to decoding (-d) only"},
      {{"-d", "-bc"}, "option '-c' applies to encoding (-e) only"},
      {{"--compact", "-d"}, "option '--compact' applies to encoding (-e) only"},
      {{"-d", "-w60"}, "option '-w' applies to encoding (-e) only"},
      {{"-d", "--escape=."}, "option '--escape' applies to encoding (-e) only"},
      {{"-di"}, "option '-i' applies to encoding (-e) only"},
      {{"--paranoid", "-d"}, "option '--paranoid' applies to encoding (-e) only"},
      {{"-du"}, "option '-u' applies to encoding (-e) only"},
      {{"-b", "--lf"}, "no direction given (-e or -d)"},
      {{"-e", "-j0"}, "jobs '0' is not a number from 1 to 64"},
      {{"-e", "--jobs=65"}, "jobs '65' is not a number from 1 to 64"},
      {{"-e", "-j", "x"}, "jobs 'x' is not a number from 1 to 64"},
      {{"-e", "-j2x"}, "jobs '2x' is not a number from 1 to 64"},
      {{"-e", "--jobs=-1"}, "jobs '-1' is not a number from 1 to 64"},
      {{"-e", "--jobs="}, "jobs '' is not a number from 1 to 64"},
      {{"-e", "-j"}, "option '-j' needs a value"},
      {{"-e", "-H", "-c"}, "option '-c' does not apply to header words (-H)"},
      {{"-e", "--header", "--escape=."}, "option '--escape' does not apply to header words (-H)"},
      {{"-dH", "-b"}, "option '-b' does not apply to header words (-H)"},
      {{"-eH", "-i"}, "option '-i' does not apply to header words (-H)"},
      {{"-eH", "--utf8"}, "option '--utf8' does not apply to header words (-H)"},
      {{"-d", "-H", "--lf"}, "option '--lf' does not apply to header words (-H)"},
      {{"-d", "--header=UTF-8"}, "a charset of --header applies to encoding (-e) only"},
      {{"-e", "--header-start=9"}, "option '--header-start' applies to header words (-H) only"},
      {{"-dH", "--header-s=9"}, "option '--header-start' applies to encoding (-e) only"},
      {{"-eH", "--header-start=77"}, "header start '77' is not a number from 0 to 76"},
      {{"-e", "--header=a?b"}, "charset 'a?b' is not 1 to 40 characters from ! to ~ but ? and ="},
      {{"-e", "--header="}, "charset '' is not 1 to 40 characters from ! to ~ but ? and ="},
      {{"-e", "-H" + std::string(41, 'x')},
       "charset '" + std::string(41, 'x') + "' is not 1 to 40 characters from ! to ~ but ? and ="},
      {{"-e", "--he"}, "option '--he' is ambiguous (--header, --header-start, --help)"},
      // What was given is quoted where it would not print, so the message stays one line.
      {{"-e", "--width=6\n0"}, "width '6'$'\\n''0' is not a number from 4 to 76"},
      {{"-e", "--\x1b[2J"}, "unknown option '--'$'\\033''[2J'"},
  };
  for (const auto& row : table) expect_command(row.args, "", "", "qpconv: " + row.error + usage, 2);
}

TEST_F(Command, TakesOptionsInEveryFormOfGetopt) {
  const std::string line = "a.b c.d e.f g.h i.j k.l\n";
  write_file(dir / "in.txt", line);
  write_file(dir / "-c", line);
  // -e -c -w 12 --escape=. in each form: clusters, values attached or apart, prefixes of long
  // names, options after the operands, and -- before a name that looks like an option.
  const std::string form = "a=2Eb c=2E=\r\nd e=2Ef g=\r\n=2Eh i=2E=\r\nj k=2El\r\n";
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"-e", "-c", "-w", "12", "--escape=.", "in.txt"},
           {"-ecw12", "--escape", ".", "in.txt"},
           {"-ecw", "12", "--esc=.", "in.txt"},
           {"--enc", "--comp", "--width=12", "--escape=.", "in.txt"},
           {"--encode", "--compact", "--width", "12", "--escape=.", "in.txt"},
           {"in.txt", "-", "--wid=12", "-ce", "--escape=."},
           {"-ecw12", "--escape=.", "--", "-c"},
       }) {
    expect_command(args, "", form);
  }
}

// Encoding options: each alone and combined, with a case for each of their rules.
TEST_F(Command, EncodesInTheFormTheOptionsAsk) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string output;
  } table[] = {
      // Blanks stand as themselves, but where one would end a line.
      {{"-c"}, "a b\tc \nd\t\ne ", "a b\tc=20\r\nd=09\r\ne=20\r\n"},
      {{"-c", "-w", "10"}, "aaaa bbbb cccc\n", "aaaa bb=\r\nbb cccc\r\n"},
      // CR and LF as data, and a soft line break at the end; a blank before it does not end a line.
      {{"-b"}, "a\r\nb\n\r", "a=0D=0Ab=0A=0D=\r\n"},
      {{"-bc"}, "a b\r\nc ", "a b=0D=0Ac =\r\n"},
      {{"-b"}, "", ""},
      // The soft line break rule with N - 3 in place of 73.
      {{"-w", "20"},
       "abcdefghijklmnopqrstuvwxyz0123456789\n",
       "abcdefghijklmnopq=\r\nrstuvwxyz01234567=\r\n89\r\n"},
      {{"-w4"}, "ab=\n", "a=\r\nb=\r\n=3D\r\n"},
      {{"-w", "76"}, text, encoded},
      {{"--escape=.#"}, "a.b#c\n", "a=2Eb=23c\r\n"},
      {{"--escape=!\"#$@[\\]^`{|}~"},
       "!\"#$@[\\]^`{|}~ok\n",
       "=21=22=23=24=40=5B=5C=5D=5E=60=7B=7C=7D=7Eok\r\n"},
      // qprint's escape sets, with more of --escape's.
      {{"-i"}, "!\"#$@[\\]^`{|}~ok\n", "=21=22=23=24=40=5B=5C=5D=5E=60=7B=7C=7D=7Eok\r\n"},
      {{"--ebcdic", "--escape=.", "-c"}, "a.b! ~\n", "a=2Eb=21 =7E\r\n"},
      {{"-p"}, "a b\tc=\r\nd", "=61=20=62=09=63=3D\r\n=64\r\n"},
      {{"--paranoid", "-c", "-w", "8"}, "a b\n", "=61=20=\r\n=62\r\n"},
      {{"-pb"}, "a\r\n", "=61=0D=0A=\r\n"},
      {{"--lf"}, "caf\xe9\r\nx\n", "caf=E9\nx\n"},
      {{"--lf", "--crlf"}, "x\n", "x\r\n"},
      {{"-b", "--lf"}, "a\n", "a=0A=\n"},
      // No soft line break inside a UTF-8 character, in every form.
      {{"-u"}, std::string(71, 'a') + "\xc3\xa9\n", std::string(71, 'a') + "=\r\n=C3=A9\r\n"},
      {{"--utf8", "-w", "13", "-c", "--lf"}, "a \xf0\x9f\x98\x80 b\n", "a =\n=F0=9F=98=80=\n b\n"},
      {{"-ub"}, std::string(71, 'a') + "\xc3\xa9", std::string(71, 'a') + "=\r\n=C3=A9=\r\n"},
  };
  for (const auto& row : table) {
    std::vector<std::string> args = {"-e"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    expect_command(args, row.input, row.output);
  }
}

// Header text to RFC 2047's encoded-words and back, in each form of the options.
TEST_F(Command, EncodesAndDecodesHeaderWords) {
  const std::string subject = "caf\xc3\xa9 au lait\nplain\n";
  const std::string words = "=?UTF-8?Q?caf=C3=A9_au_lait?=\r\nplain\r\n";
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string output;
  } table[] = {
      {{"-e", "-H"}, subject, words},
      {{"--encode", "--header=UTF-8"}, subject, words},
      {{"-eH", "--lf"}, subject, "=?UTF-8?Q?caf=C3=A9_au_lait?=\nplain\n"},
      {{"-eHISO-8859-1"}, "caf\xe9\n", "=?ISO-8859-1?Q?caf=E9?=\r\n"},
      // The field's name takes the first line's first columns.
      {{"-e", "-H", "--header-start=60"},
       subject,
       "=?UTF-8?Q?caf?=\r\n =?UTF-8?Q?=C3=A9_au_lait?=\r\nplain\r\n"},
      {{"-e", "-H", "--header-start", "71"},
       subject,
       "\r\n =?UTF-8?Q?caf=C3=A9_au_lait?=\r\nplain\r\n"},
      {{"-d", "-H"}, words, "caf\xc3\xa9 au lait\r\nplain\r\n"},
      {{"--header", "-d"},
       "Subject: =?UTF-8?Q?caf=C3=A9?=\r\n =?UTF-8?B?IGF1IGxhaXQ=?=\nTo: x",
       "Subject: caf\xc3\xa9 au lait\nTo: x"},
  };
  for (const auto& row : table) expect_command(row.args, row.input, row.output);
}

// `text` with each LF as CR LF.
std::string as_crlf(const std::string& lf_lines) {
  std::string lines;
  for (const char c : lf_lines) lines += c == '\n' ? "\r\n" : std::string(1, c);
  return lines;
}

TEST_F(Command, EncodesHeaderLinesOnWorkerThreads) {
  std::string lines;
  for (int k = 0; lines.size() < (3 << 20); ++k) {
    lines += k % 3 == 0
                 ? "Re: plain " + std::to_string(k) + "\n"
                 : "caf\xc3\xa9 " + std::string(static_cast<std::size_t>(k % 200), 'x') + "\n";
  }
  write_file(dir / "subjects.txt", lines);
  const auto one = run("", {QPCONV, "-e", "-H", "-j", "1", "subjects.txt"});
  ASSERT_EQ(one.status, 0);
  expect_command({"-e", "-H", "-j", "4", "subjects.txt"}, "", one.transcript);
  // Decoding reads on one thread: a word may take the line end before it away.
  write_file(dir / "subjects.h", one.transcript);
  expect_command({"-d", "-H", "-j", "4", "subjects.h"}, "", as_crlf(lines));
}

TEST_F(Command, DecodesHardLineBreaksAsTheOptionsAsk) {
  const std::string input = "a=41\r\nb=\r\nc\r\n";
  expect_command({"-d"}, input, "aA\nbc\n");
  expect_command({"-d", "--crlf"}, input, "aA\r\nbc\r\n");
  // A binary file's hard line breaks stand for its CR LFs, unless told otherwise.
  expect_command({"-d", "-b"}, input, "aA\r\nbc\r\n");
  expect_command({"-db", "--lf"}, input, "aA\nbc\n");
  expect_command({"-d", "--crlf", "--lf"}, input, "aA\nbc\n");
}

// As the other tools decode it, a last line without a line end stays without one in every mode
// (the menu ends it, as it always has).
TEST_F(Command, LeavesALastLineWithoutALineEndUnended) {
  const std::string input = "a=41\r\nb=\r\nc";
  expect_command({"-d"}, "abc", "abc");
  expect_command({"-d"}, input, "aA\nbc");
  expect_command({"-d", "--crlf"}, input, "aA\r\nbc");
  expect_command({"-d", "-b"}, input, "aA\r\nbc");
  expect_command({"-d", "--strict"}, input, "aA\nbc");
  expect_command({"-d"}, "a\r\nb \t", "a\nb");
  // On several workers (blocks of 1 MiB), the last block holding the last line.
  std::string lines;
  for (int k = 0; k < 200000; ++k) lines += "line " + std::to_string(k) + "=\r\n=41\r\n";
  write_file(dir / "lines.qp", lines + "last=3D");
  const auto decoded = run("", {QPCONV, "-d", "-j", "3", "lines.qp"});
  EXPECT_EQ(decoded.status, 0);
  EXPECT_TRUE(decoded.transcript.ends_with("line 199999A\nlast="))
      << decoded.transcript.substr(0, 40);
  EXPECT_EQ(decoded.transcript, run("", {QPCONV, "-d", "-j", "1", "lines.qp"}).transcript);
}

// Bytes of every value, with CR and LF alone, in pairs and at the ends, and runs of blanks.
std::string binary_sample() {
  std::string bytes = "\r\n \t\r\r\n\n=\r";
  std::uint32_t seed = 2045;
  for (int k = 0; k < 300000; ++k) {
    seed = seed * 1664525 + 1013904223;
    const auto pick = seed >> 24;
    bytes += pick < 96 ? "\r\n \t="[pick % 5] : static_cast<char>(seed >> 16);
  }
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes + " \r";
}

TEST_F(Command, BinaryEncodingGivesBackEveryByte) {
  write_file(dir / "sample.bin", binary_sample());
  fs::copy_file(QPCONV, dir / "program");
  for (const std::vector<std::string>& options : {
           std::vector<std::string>{"-b"},
           {"-b", "-c"},
           {"-b", "-w", "10", "--escape=.~"},
           {"-b", "--lf"},
       }) {
    const auto trace = testing::PrintToString(options);
    for (const char* name : {"sample.bin", "program"}) {
      std::vector<std::string> encode = {QPCONV, "-e", name, "encoded.qp"};
      encode.insert(encode.begin() + 2, options.begin(), options.end());
      EXPECT_EQ(run("", encode).status, 0) << trace;
      // Lines are joined by soft line breaks only, none longer than the width.
      const std::string line_end = options.back() == "--lf" ? "=\n" : "=\r\n";
      const std::size_t width = options.size() > 2 ? 10 : 76;
      const std::string encoding = read_file(dir / "encoded.qp");
      for (std::size_t at = 0, end; at < encoding.size(); at = end + line_end.size()) {
        end = encoding.find(line_end, at);
        ASSERT_NE(end, std::string::npos) << trace << " at " << at;
        ASSERT_LE(end + 1 - at, width) << trace << " at " << at;
      }
      EXPECT_EQ(run("", {QPCONV, "-d", "encoded.qp", "decoded"}).status, 0);
      EXPECT_EQ(read_file(dir / "decoded"), read_file(dir / name)) << trace << ' ' << name;
      // The same on several threads, which have no line end to part a binary file at.
      encode.insert(encode.begin() + 1, {"-j", "4"});
      EXPECT_EQ(run("", encode).status, 0) << trace;
      EXPECT_EQ(read_file(dir / "encoded.qp"), encoding) << trace << ' ' << name;
    }
  }
}

// Line by line: a fault of each kind, then text that has none.
const std::string faulty =
    "a=ZZb\r\n"                      // 1:2 not an escape
    "x=4\r\n"                        // 2:2 one digit before the line end
    "caf=e9\r\n"                     // 3:4 a lowercase digit
    "caf\xe9 ok\r\n"                 // 4:4 an 8-bit byte; the space inside the line is no fault
    "a\rb\r\n"                       // 5:2 a CR not before LF
    "\x01=3D\r\n"                    // 6:1 a control byte
    "trail \t\r\n"                   // 7:6 white space at the end of the line
    + std::string(80, 'x') + "\r\n"  // 8:77 a line longer than 76 characters
    +
    "padded soft line break= \t\r\n"  // 9:24 white space after the soft line break
    "tab\tinside, LF alone\n"
    "soft line break=\r\n"
    "=3D" +
    std::string(73, 'y') + "\r\n";
const std::string faults =
    ":1:2: '=' followed neither by two hexadecimal digits nor by the line end\n"
    ":2:2: '=' followed neither by two hexadecimal digits nor by the line end\n"
    ":3:4: lowercase hexadecimal digit in an escape\n"
    ":4:4: byte other than printable ASCII, space and tab\n"
    ":5:2: byte other than printable ASCII, space and tab\n"
    ":6:1: byte other than printable ASCII, space and tab\n"
    ":7:6: white space at the end of the line\n"
    ":8:77: line longer than 76 characters\n"
    ":9:24: white space at the end of the line\n";

// Each fault line of `faults` told for the file `name`.
std::string told(const std::string& name, const std::string& lines) {
  std::string errors;
  for (std::size_t at = 0; at < lines.size();) {
    const auto end = lines.find('\n', at) + 1;
    errors += "qpconv: " + name + lines.substr(at, end - at);
    at = end;
  }
  return errors;
}

TEST_F(Command, StrictDecodingTellsEachFaultAtItsLineAndColumn) {
  write_file(dir / "faulty.qp", faulty);
  const auto plain = run("", {QPCONV, "-d", "faulty.qp"});
  EXPECT_EQ(plain.errors, "");
  EXPECT_EQ(plain.status, 0);
  // The output is the same; the faults are told, and the status says there were some.
  expect_command({"-d", "--strict", "faulty.qp"}, "", plain.transcript, told("faulty.qp", faults),
                 1);
  expect_command({"--strict", "-d"}, faulty, plain.transcript, told("-", faults), 1);
  expect_command({"-d", "--strict", "-", "out.txt"}, faulty, "", told("-", faults), 1);
  EXPECT_EQ(read_file(dir / "out.txt"), plain.transcript);
  expect_command({"-d", "--strict"}, encoded + "=\r\n", text);
  // A name that would not print is quoted as in the other messages.
  write_file(dir / "caf\xe9.qp", faulty);
  expect_command({"-d", "--strict", "caf\xe9.qp"}, "", plain.transcript,
                 told("'caf'$'\\351''.qp'", faults), 1);
}

TEST_F(Command, StrictDecodingCountsLinesAcrossBlocks) {
  // Lines of 70 bytes: the 937th spans the first 64 KiB block's end, with a CR as the block's last
  // byte, and 8-bit byte the next's first.
  std::string input;
  for (int k = 0; k < 936; ++k) input += std::string(68, 'a') + "\r\n";
  input += std::string(15, 'b') + "\r\xe9" + std::string(51, 'b') + "\r\n";
  for (int k = 0; k < 2000; ++k) input += std::string(68, 'c') + "\r\n";
  input += "last ";
  write_file(dir / "long.qp", input);
  expect_command({"-d", "--strict", "long.qp", "/dev/null"}, "", "",
                 told("long.qp",
                      ":937:16: byte other than printable ASCII, space and tab\n"
                      ":937:17: byte other than printable ASCII, space and tab\n"
                      ":2938:5: white space at the end of the line\n"),
                 1);
}

TEST_F(Command, StrictDecodingTellsAHundredFaultsAndHowManyMore) {
  std::string input, lines;
  for (int k = 1; k <= 150; ++k) {
    input += "=ZZ\n";
    if (k <= 100) {
      lines.append(":").append(std::to_string(k));
      lines += ":1: '=' followed neither by two hexadecimal digits nor by the line end\n";
    }
  }
  write_file(dir / "many.qp", input);
  expect_command({"-d", "--strict", "many.qp"}, "", input,
                 told("many.qp", lines) + "qpconv: many.qp: 50 more faults\n", 1);
}

TEST_F(Command, StrictHeaderDecodingTellsMalformedWords) {
  const std::string input =
      "Subject: =?UTF-8?X?abc?= ok\r\n"
      "From: =?UTF-8?B?Y!==?= <a@b>,\r\n"
      "  =?UTF-8?Q?=ZZ?= =?UTF-8?Q?open\r\n"
      "To: =?x?Q?" +
      std::string(70, 'a') + "?=\r\n";
  const std::string output =
      "Subject: =?UTF-8?X?abc?= ok\r\nFrom: =?UTF-8?B?Y!==?= <a@b>,  =ZZ =?UTF-8?Q?open\r\nTo: " +
      std::string(70, 'a') + "\r\n";
  expect_command({"-d", "-H"}, input, output);
  expect_command({"-d", "-H", "--strict"}, input, output,
                 told("-",
                      ":1:10: encoded-word of an encoding other than Q and B\n"
                      ":2:7: encoded-word whose text is not base64\n"
                      ":3:3: '=' in an encoded-word followed by no two hexadecimal digits\n"
                      ":3:19: encoded-word without its closing '?='\n"
                      ":4:5: encoded-word longer than 75 characters\n"),
                 1);
}

TEST_F(Command, TellsWhatWentWrongWithTheSystemsReason) {
  write_file(dir / "in.txt", text);
  fs::create_directory(dir / "folder");
  fs::create_hard_link(dir / "in.txt", dir / "hard.txt");
  fs::create_symlink("loop.qp", dir / "loop.qp");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } table[] = {
      {{"-e", "letter.txt"}, "letter.txt: No such file or directory"},
      {{"-e", "folder"}, "folder: Is a directory"},
      {{"-e", "in.txt", "/dev/full"}, "/dev/full: No space left on device"},
      {{"-e", "in.txt", "nowhere/x.qp"}, "nowhere/x.qp: No such file or directory"},
      {{"-e", "in.txt", "hard.txt"}, "hard.txt: input file is output file"},
      {{"-e", "in.txt", "loop.qp"}, "loop.qp: Too many levels of symbolic links"},
      {{"-e", "in.txt", "folder/"}, "folder/: Is a directory"},
      {{"-d", "/proc/self/mem"}, "/proc/self/mem: Input/output error"},
  };
  for (const auto& row : table) expect_command(row.args, "", "", "qpconv: " + row.error + "\n", 1);
  EXPECT_EQ(read_file(dir / "in.txt"), text);
}

TEST_F(Command, WritesToADeviceItsStandardInputIsOpenOn) {
  write_file(dir / "in.txt", text);
  const auto outcome = run("", {"sh", "-c", "exec \"$0\" -e in.txt /dev/null < /dev/null", QPCONV});
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(outcome.status, 0);
}

TEST_F(Command, ConvertsBetweenDevices) {
  expect_command({"-e", "/dev/null", "/dev/null"}, "", "");
}

// The command reads no replies: the file its standard input is open on may be its output.
TEST_F(Command, WritesTheFileItsStandardInputIsOpenOn) {
  write_file(dir / "in.txt", text);
  write_file(dir / "out.qp", "old\n");
  const auto outcome = run("", {"sh", "-c", "exec \"$0\" -e in.txt out.qp < out.qp", QPCONV});
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(read_file(dir / "out.qp"), encoded);
}

// Through their own descriptors, whatever the streams are: opened anew, a socket fails, and a log
// standard error appends to would be emptied.
TEST_F(Command, ReadsAndWritesItsStandardStreamsUnderAnyName) {
  write_file(dir / "in.txt", text);
  for (const std::string name : {"/dev/stderr", "/dev/fd/2", "/proc/self/fd/2", "log"}) {
    write_file(dir / "log", "earlier\n");
    const auto outcome =
        run("", {"sh", "-c", "exec \"$0\" -e in.txt \"$1\" 2>> log", QPCONV, name});
    EXPECT_EQ(outcome.status, 0) << name;
    EXPECT_EQ(read_file(dir / "log"), "earlier\n" + encoded) << name;
  }
  // Through a link of its own, and through a descriptor the shell opened for it.
  fs::create_symlink("/dev/stdout", dir / "to-stdout");
  expect_command({"-e", "in.txt", "to-stdout"}, "", encoded);
  const auto outcome = run("", {"sh", "-c", "exec \"$0\" -e in.txt /dev/fd/3 3> out.qp", QPCONV});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(read_file(dir / "out.qp"), encoded);
  on_sockets = true;
  for (const std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    expect_command({"-e", "in.txt", name}, "", encoded);
  }
  for (const std::string name : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
    expect_command({"-e", name}, text, encoded);
  }
}

TEST_F(Command, RefusesToAppendItsInputToItself) {
  write_file(dir / "in.txt", text);
  const auto outcome = run("", {"sh", "-c", "exec \"$0\" -e in.txt >> in.txt", QPCONV});
  EXPECT_EQ(outcome.errors, "qpconv: standard output: input file is output file\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(read_file(dir / "in.txt"), text);
}

TEST_F(Command, EndsQuietlyWhenItsReaderGoesAway) {
  write_file(dir / "big.txt", std::string(1 << 22, 'x'));
  const auto outcome = run("", {"bash", "-c",
                                "\"$0\" -e big.txt | head -c 1 >/dev/null; "
                                "exit ${PIPESTATUS[0]}",
                                QPCONV});
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(outcome.status, 1);
}

}  // namespace

namespace {

class Redirected : public Command {
 protected:
  // Runs `qpconv args`, its standard streams redirected by the shell as `redirections` says.
  Outcome run_redirected(const std::string& args, const std::string& redirections) const {
    return run("", {"sh", "-c", "exec \"$0\" " + args + " " + redirections, QPCONV});
  }
};

TEST_F(Redirected, TellsAFailedWriteOfItsAnswers) {
  for (const char* option : {"--help", "--version"}) {
    const auto outcome = run_redirected(option, "> /dev/full");
    EXPECT_EQ(outcome.errors, "qpconv: write error: No space left on device\n") << option;
    EXPECT_EQ(outcome.status, 1) << option;
  }
}

// A standard stream closed when the program starts stays unusable, and no file takes its place.
TEST_F(Redirected, HoldsAClosedStandardStreamClosed) {
  write_file(dir / "in.txt", text);
  const struct {
    std::string args, redirections, errors;
    int status;
  } table[] = {
      {"-e in.txt", ">&-", "qpconv: standard output: Bad file descriptor\n", 1},
      {"-e in.txt out.qp", ">&-", "", 0},
      {"-e in.txt /dev/null", ">&-", "", 0},
      {"-d", "<&-", "qpconv: standard input: Bad file descriptor\n", 1},
      {"-e in.txt out.qp", "<&- 2>&-", "", 0},
  };
  for (const auto& row : table) {
    const auto outcome = run_redirected(row.args, row.redirections);
    EXPECT_EQ(outcome.errors, row.errors) << row.args << " " << row.redirections;
    EXPECT_EQ(outcome.status, row.status) << row.args << " " << row.redirections;
  }
  EXPECT_EQ(read_file(dir / "out.qp"), encoded);
  EXPECT_EQ(read_file(dir / "in.txt"), text);
}

// As GNU tools quote them (coreutils' cat, in the C locale): a name that would not print, and
// one a shell would read otherwise.
TEST_F(Command, QuotesNamesAsAShellReadsThem) {
  const struct {
    std::string name, shown;
  } table[] = {
      {"caf\xe9", "'caf'$'\\351'"},
      {"a\nb", "'a'$'\\n''b'"},
      {"\x1b[31mred", "''$'\\033''[31mred'"},
      {"tab\there's", "'tab'$'\\t''here'\\''s'"},
      {"\xe9t\xe9", "''$'\\351''t'$'\\351'"},
      {"caf\xe9's", "'caf'$'\\351'\\''s'"},
      {"", "''"},
      {"my letter.txt", "'my letter.txt'"},
      {"my letter's.txt", "\"my letter's.txt\""},
      {"it's $5", "'it'\\''s $5'"},
      {"a\"b", "'a\"b'"},
      {"a:b", "'a:b'"},
      {"x=1", "'x=1'"},
      {"[a]*?", "'[a]*?'"},
      {"#1", "'#1'"},
      {"~x", "'~x'"},
      {"{", "'{'"},
      {"a#1~{}", "a#1~{}"},
      {"100%+,-.@]_.txt", "100%+,-.@]_.txt"},
  };
  for (const auto& row : table) {
    expect_command({"-e", row.name}, "", "",
                   "qpconv: " + row.shown + ": No such file or directory\n", 1);
  }
  expect_command({"-e", "a", "b", "c\nd"}, "", "",
                 "qpconv: extra operand 'c'$'\\n''d'; usage: qpconv -e|-d [INPUT [OUTPUT]]\n", 2);
}

}  // namespace
