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
    EXPECT_NE(outcome.transcript.find("-d, --decode"), std::string::npos);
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
      {{"--encode=yes"}, "unknown option '--encode=yes'"},
      {{"in.txt"}, "no direction given (-e or -d)"},
      {{"-e", "-d"}, "-e and -d both given"},
      {{"-e", "a", "b", "c"}, "extra operand 'c'"},
  };
  for (const auto& row : table) expect_command(row.args, "", "", "qpconv: " + row.error + usage, 2);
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

TEST_F(Command, QuotesNamesThatWouldNotPrint) {
  const struct {
    std::string name, shown;
  } table[] = {
      {"caf\xe9", "'caf'$'\\351'"},           {"a\nb", "'a'$'\\n''b'"},
      {"\x1b[31mred", "''$'\\033''[31mred'"}, {"tab\there's", "'tab'$'\\t''here'\\''s'"},
      {"\xe9t\xe9", "''$'\\351''t'$'\\351'"}, {"my letter's.txt", "my letter's.txt"},
  };
  for (const auto& row : table) {
    expect_command({"-e", row.name}, "", "",
                   "qpconv: " + row.shown + ": No such file or directory\n", 1);
  }
  expect_command({"-e", "a", "b", "c\nd"}, "", "",
                 "qpconv: extra operand 'c'$'\\n''d'; usage: qpconv -e|-d [INPUT [OUTPUT]]\n", 2);
}

}  // namespace
