// The built program, driven through a pipe: whole transcripts and output files, byte for byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program_run.hpp"

namespace {

using namespace std::string_literals;

// A line break in either form, LF or CR LF, comes out as one CR LF, and the last line gets one
// although the input ends without it. The 80 x's test the line length: 73 of them and the "=" of a
// soft break make 74 characters, 76 with CR LF, and the other 7 follow on the next line.
TEST_F(Program, EncodesWithRepliesTypedAhead) {
  write_file(dir / "in.txt", "Hello, world!\ncaf\xe9 = 100%\r\n\n" + std::string(80, 'x'));
  expect_session("1 in.txt out.qp\n0\n", session({success}));
  EXPECT_EQ(read_file(dir / "out.qp"), "Hello,=20world!\r\ncaf=E9=20=3D=20100%\r\n\r\n" +
                                           std::string(73, 'x') + "=\r\n" + std::string(7, 'x') +
                                           "\r\n");
}

// One input holds the decoder's special cases: blanks before a line break are dropped, lower-case
// hex digits count, "=" at a line's end joins it to the next, and "=G1" stays as it is because G
// is no hex digit. The expected text needs the s suffix: as a plain literal it would end at the
// NUL that "=00" decodes to.
TEST_F(Program, DecodesWithRepliesOnLinesOfTheirOwn) {
  write_file(dir / "in.qp", "Hello,=20world!  \r\ncaf=e9 =3D=\r\n100%\n=00=G1");
  expect_session("2\nin.qp\nout.txt\n0\n", session({success}));
  EXPECT_EQ(read_file(dir / "out.txt"), "Hello, world!\ncaf\xe9 =100%\n\0=G1\n"s);
}

// Each run reads the file the run before it wrote, so an output must be complete on disk before
// the next conversion starts.
TEST_F(Program, RunsManyConversionsWithOneBanner) {
  write_file(dir / "a.txt", "r\xe9sum\xe9\n");
  expect_session("1 a.txt a.qp 2 a.qp b.txt 1 b.txt b.qp 0", session({success, success, success}));
  EXPECT_EQ(read_file(dir / "a.qp"), "r=E9sum=E9\r\n");
  EXPECT_EQ(read_file(dir / "b.txt"), "r\xe9sum\xe9\n");
  EXPECT_EQ(read_file(dir / "b.qp"), "r=E9sum=E9\r\n");
}

TEST_F(Program, EndsOnAnyOtherReply) {
  // 65537 is 65536 + 1, so a choice cut to 16 bits would pass for 1. The last two replies hold no
  // choice at all: the program meets the end of its input at the menu, which still counts as a
  // normal end with status 0.
  for (const char* reply : {"0\n", "3\n", "-1\n", "99\n", "q\n", "65537\n", "", "  \n\n\t"}) {
    expect_session(reply, session({}));
  }
}

TEST_F(Program, ReadsTheChoiceAsADecimalNumber) {
  write_file(dir / "x", "=41\n");
  for (const char* reply : {"  2 x y\n0\n", "+2 x y 0", "002 x y 0"}) {
    expect_session(reply, session({success}));
    EXPECT_EQ(read_file(dir / "y"), "A\n") << reply;
  }
  // The rest of the reply "1x" is the input file name.
  expect_session("1x x.qp 0", session({success}));
  EXPECT_EQ(read_file(dir / "x.qp"), "=3D41\r\n");
}

// The blank after "my" ends the input name, so "file.txt" becomes the output name and the 0 is
// left for the menu.
TEST_F(Program, TakesABlankAsTheEndOfAName) {
  write_file(dir / "my", "a b\n");
  expect_session("1 my file.txt 0", session({success}));
  EXPECT_EQ(read_file(dir / "file.txt"), "a=20b\r\n");
}

TEST_F(Program, TakesQuotedNamesWhole) {
  write_file(dir / "my letter.txt", "caf\xe9\n");
  // A decoy: if the quoted name were cut at its blank, this file could be converted in place of
  // the intended one.
  write_file(dir / "my", "wrong file\n");
  expect_session("1 \"my letter.txt\" 'out put.qp'\n2 out\\ put.qp my\\ copy.txt 0",
                 session({success, success}));
  EXPECT_EQ(read_file(dir / "out put.qp"), "caf=E9\r\n");
  EXPECT_EQ(read_file(dir / "my copy.txt"), "caf\xe9\n");
  // Through a pipe a '~' is a name's first character like any other.
  expect_session("1 ~/x x.qp 0", session({prompts + "Can not open ~/x for input\n"}), 1);
}

TEST_F(Program, ExitsWithOneWhenAnyConversionFailed) {
  write_file(dir / "in.txt", "text\n");
  // The failure sits between two successes: it must not stop the session, and the success after it
  // must not reset the exit status to 0.
  expect_session("1 in.txt a.qp 1 missing.txt b.qp 1 in.txt c.qp 0",
                 session({success, prompts + "Can not open missing.txt for input\n", success}), 1);
  expect_session("1 in.txt a.qp 2 a.qp a.txt 0", session({success, success}), 0);
}

TEST_F(Program, WritesItsOwnStandardOutputInOrderWithTheDialogue) {
  write_file(dir / "in.txt", "a=b\n");
  const std::string log = banner + menu + prompts + "a=3Db\r\nTransfer successfully!\n\n" + menu;
  for (const std::string redirect : {">", ">>"}) {
    write_file(dir / "dialogue.log", "earlier\n");
    for (const std::string name : {"/dev/stdout", "dialogue.log"}) {
      // The word after the shell's command string becomes its $0, here the program's path, and
      // exec puts the program in the shell's place, so the status is the program's own. The
      // dialogue goes to the log, not to the pipe, so the test reads the file and not
      // outcome.transcript.
      const auto outcome = run("1 in.txt " + name + " 0",
                               {"sh", "-c", "exec \"$0\" " + redirect + " dialogue.log", QPCONV});
      EXPECT_EQ(outcome.status, 0) << redirect << " " << name;
      EXPECT_EQ(read_file(dir / "dialogue.log"), (redirect == ">>" ? "earlier\n" : "") + log)
          << redirect << " " << name;
      // Puts back the starting contents for the next name. With ">" the shell empties the file
      // anyway; with ">>" the "earlier" line has to be there again, once.
      write_file(dir / "dialogue.log", redirect == ">>" ? "earlier\n" : "");
    }
  }
}

TEST_F(Program, RefusesTheFileTheRepliesComeFrom) {
  write_file(dir / "in.txt", "text\n");
  const std::string replies = "1 in.txt replies.txt 0\n";
  write_file(dir / "replies.txt", replies);
  // The shell's redirection replaces the pipe as standard input, hence the empty replies. Emptying
  // replies.txt for output would destroy the 0 still to be read as well as the test's file.
  const auto outcome = run("", {"sh", "-c", "exec \"$0\" < replies.txt", QPCONV});
  EXPECT_EQ(outcome.transcript, session({prompts + "Can not open replies.txt for output\n"}));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(read_file(dir / "replies.txt"), replies);
}

// Writing there would add the conversion to the replies still to be read.
TEST_F(Program, RefusesItsStandardInputAsOutputUnderAnyName) {
  write_file(dir / "in.txt", "text\n");
  for (const std::string name : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
    expect_session("1 in.txt " + name + " 0",
                   session({prompts + "Can not open " + name + " for output\n"}), 1);
  }
}

TEST_F(Program, ReportsAReaderThatWentAway) {
  // Each of these bytes becomes the three characters "=E9", so the output exceeds 3 MiB and the
  // program is still writing when the reader leaves. The expected status 1 also rules out death by
  // SIGPIPE, which finish would report as -1.
  write_file(dir / "in.txt", std::string(1 << 20, '\xe9'));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Reads one byte of the conversion, then leaves: the pipe holds far less than the rest.
  std::thread reader([this] {
    // Opening a FIFO waits for its other end, so this needs a thread of its own while
    // expect_session waits for the program.
    const int fifo = ::open((dir / "fifo").c_str(), O_RDONLY);
    char byte;
    EXPECT_EQ(::read(fifo, &byte, 1), 1);
    ::close(fifo);
  });
  expect_session("1 in.txt fifo 0", session({prompts + "Can not write fifo\n"}), 1);
  reader.join();
}

TEST_F(Program, ShowsNoProgressThroughAPipe) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // 16 blocks at 80 ms each keep the conversion busy for about 1.3 seconds, long enough for a
  // progress display to show up in the transcript.
  std::thread feeder(feed_slowly, dir / "fifo", 16);
  expect_session("1 fifo out.qp 0", session({success}));
  // The first feeder must be done before the second starts, or both could write into the same run.
  feeder.join();
  std::thread command_feeder(feed_slowly, dir / "fifo", 16);
  const auto outcome = run("", {QPCONV, "-e", "fifo", "again.qp"});
  command_feeder.join();
  EXPECT_EQ(outcome.transcript + outcome.errors, "");
  EXPECT_EQ(read_file(dir / "again.qp"), read_file(dir / "out.qp"));
}

TEST_F(Program, ReplacesAnExistingOutputAndConvertsAnEmptyInput) {
  write_file(dir / "empty", "");
  write_file(dir / "old.qp", "old contents\n");
  expect_session("1 empty old.qp 0", session({success}));
  // No line break is added here, unlike after a last line that lacks one: an empty input has no
  // line to end.
  EXPECT_EQ(read_file(dir / "old.qp"), "");
}

TEST_F(Program, HoldsLongAndEightBitNames) {
  const auto deep = fs::path(std::string(100, 'd')) / std::string(100, 'e');
  fs::create_directories(dir / deep);
  // Each part stays below the usual limit of 255 bytes for one name, while the whole relative path
  // comes to 406 characters.
  const auto in_name = (deep / (std::string(200, 'f') + ".txt")).string();
  const std::string out_name = "\xe9t\xe9.qp";
  write_file(dir / in_name, "long\n");
  expect_session("1 " + in_name + " " + out_name + " 0", session({success}));
  EXPECT_EQ(read_file(dir / out_name), "long\r\n");
}

TEST_F(Program, WritesToDevices) {
  write_file(dir / "in.txt", "a=b\n");
  expect_session("1 in.txt /dev/null 0", session({success}));
  expect_session("1 in.txt /dev/stdout 0",
                 session({prompts + "a=3Db\r\nTransfer successfully!\n\n"}));
}

// Through its own descriptor, whatever the stream is: opening /dev/stdout anew fails for a socket.
TEST_F(Program, WritesToItsStandardOutputUnderAnyName) {
  write_file(dir / "in.txt", "a=b\n");
  // Must be set before the program starts, since start picks sockets or pipes then. Each test has
  // its own fixture object, so the setting ends with this one.
  on_sockets = true;
  for (const std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    expect_session("1 in.txt " + name + " 0",
                   session({prompts + "a=3Db\r\nTransfer successfully!\n\n"}));
  }
}

TEST_F(Program, ReportsAMissingInput) {
  expect_session("1 missing.txt out.qp 0",
                 session({prompts + "Can not open missing.txt for input\n"}), 1);
  EXPECT_FALSE(fs::exists(dir / "out.qp"));
}

// On Linux a directory can be opened for reading and only the read fails, so a successful open is
// not enough to go on to the output, whose old contents must survive.
TEST_F(Program, RefusesADirectoryAsInputBeforeTouchingTheOutput) {
  fs::create_directory(dir / "folder");
  write_file(dir / "out.txt", "keep\n");
  expect_session("2 folder out.txt 0", session({prompts + "Can not open folder for input\n"}), 1);
  EXPECT_EQ(read_file(dir / "out.txt"), "keep\n");
}

TEST_F(Program, ReportsAnOutputThatCannotBeOpened) {
  fs::create_directory(dir / "folder");
  write_file(dir / "in.txt", "text\n");
  expect_session("1 in.txt folder 1 in.txt nowhere/out.qp 0",
                 session({prompts + "Can not open folder for output\n",
                          prompts + "Can not open nowhere/out.qp for output\n"}),
                 1);
}

TEST_F(Program, RefusesTheInputAsOutputUnderAnyName) {
  const std::string content = "precious\n";
  write_file(dir / "in.txt", content);
  // The link's target is relative to the folder the link is in. Neither link can be recognised by
  // comparing names; only the identity of the file behind them tells.
  fs::create_symlink("in.txt", dir / "link.txt");
  fs::create_hard_link(dir / "in.txt", dir / "hard.txt");
  for (const char* name : {"in.txt", "./in.txt", "link.txt", "hard.txt"}) {
    expect_session("1 in.txt "s + name + " 0",
                   session({prompts + "Can not open " + name + " for output\n"}), 1);
    EXPECT_EQ(read_file(dir / "in.txt"), content) << name;
  }
}

// Opening /dev/full succeeds and writing to it fails. The output is only six bytes, so with
// buffered writing the error may not appear before the buffer is flushed.
TEST_F(Program, ReportsAFailedWrite) {
  write_file(dir / "in.txt", "text\n");
  expect_session("1 in.txt /dev/full 0", session({prompts + "Can not write /dev/full\n"}), 1);
}

TEST_F(Program, ReportsAFailedRead) {
  // The process's own memory opens, but reading at offset 0 (unmapped) fails.
  expect_session("1 /proc/self/mem out.qp 0", session({prompts + "Can not read /proc/self/mem\n"}),
                 1);
}

TEST_F(Program, EndsAtTheEndOfInputAtAFileNamePrompt) {
  write_file(dir / "in.txt", "text\n");
  // The transcript stops at the open prompt with no menu after it, so session does not fit here.
  // Unlike the end of input at the menu, this leaves a conversion unfinished and gives status 1.
  expect_session("1", banner + menu + "input file : ", 1);
  expect_session("1 in.txt", banner + menu + prompts, 1);
  // The file for standard error lies beside the test's folder, not in it, so this list shows that
  // no output file was created.
  EXPECT_EQ(names(), std::vector<std::string>{"in.txt"});
}

TEST_F(Program, LeavesAReadOnlyOutputAlone) {
  write_file(dir / "in.txt", "text\n");
  write_file(dir / "ro.qp", "old\n");
  fs::permissions(dir / "ro.qp",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::vector<std::string> command = {QPCONV};
  if (::geteuid() == 0) {
    // Root may write anywhere: run a copy of the program as nobody, which may read the folder.
    fs::copy_file(QPCONV, dir / "qpconv");
    // mkdtemp makes the folder accessible to its owner alone, so without this the other user could
    // not enter it.
    fs::permissions(dir, fs::perms::all);
    command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "./qpconv"};
  }
  const auto outcome = run("1 in.txt ro.qp 0", command);
  EXPECT_EQ(outcome.transcript, session({prompts + "Can not open ro.qp for output\n"}));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(read_file(dir / "ro.qp"), "old\n");
}

}  // namespace

namespace {

// Standard output that takes nothing, or was closed: the menu says so once it is done.
TEST_F(Program, TellsAFailedWriteOfTheDialogue) {
  write_file(dir / "in.txt", "text\n");
  // The first row has a standard output that opens but takes no data, the second has none at all.
  const struct {
    std::string redirection, error;
  } table[] = {{"> /dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
  for (const auto& row : table) {
    const auto outcome =
        run("1 in.txt out.qp 0", {"sh", "-c", "exec \"$0\" " + row.redirection, QPCONV});
    EXPECT_EQ(outcome.errors, "qpconv: write error: " + row.error + "\n") << row.redirection;
    EXPECT_EQ(outcome.status, 1) << row.redirection;
    // The conversion itself succeeds in both rows. With descriptor 1 closed, a newly opened file
    // can be given that number, so the exact contents also show that no dialogue ended up in the
    // output.
    EXPECT_EQ(read_file(dir / "out.qp"), "text\r\n");
  }
  // A reader that has gone wants no more, as for a conversion: status 1 and no word.
  const auto outcome =
      run("0", {"bash", "-c", "(sleep 0.2; exec \"$0\") | true; exit ${PIPESTATUS[0]}", QPCONV});
  EXPECT_EQ(outcome.errors, "");
  // PIPESTATUS[0] is the status of the pipeline's left side. Death by SIGPIPE would show there as
  // 128 + 13 = 141, so 1 means the program ended by itself.
  EXPECT_EQ(outcome.status, 1);
}

}  // namespace
