// The output of a run is either what it was before or the whole conversion: a failed or
// interrupted run leaves it as it was, and no file of its own behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program_run.hpp"

namespace {

using namespace std::string_literals;

const std::string before = "what the output held before\n";

class Replacing : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    write_file(dir / "in.txt", std::string(1 << 20, 'a') + "\n");
    write_file(dir / "out.qp", before);
  }

  // The folder holds only the input and the output, which holds what it held before.
  void expect_output_as_before(const std::vector<std::string>& others = {}) const {
    auto expected = others;
    expected.insert(expected.end(), {"in.txt", "out.qp"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(read_file(dir / "out.qp"), before);
  }

  // Each name in the test's folder with what it holds, or where it leads for a symbolic link.
  std::vector<std::pair<std::string, std::string>> snapshot() const {
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& name : names()) {
      const auto path = dir / name;
      found.emplace_back(
          name, fs::is_symlink(path) ? "-> " + fs::read_symlink(path).string() : read_file(path));
    }
    return found;
  }

  // Starts `command` converting the FIFO `fifo`, with `replies`, and feeds it until the
  // conversion is being written: until a file of the program's own stands in the folder. Gives
  // the program and the test's end of the FIFO, whose closing ends the run.
  std::pair<Started, int> start_converting(std::vector<std::string> command,
                                           std::string_view replies) const {
    if (!fs::exists(dir / "fifo")) {
      EXPECT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    }
    const auto count = [this] { return names().size(); };
    const auto files_before = count();
    const auto program = start(std::move(command));
    EXPECT_EQ(::write(program.input, replies.data(), replies.size()),
              static_cast<ssize_t>(replies.size()));
    const int fifo = ::open((dir / "fifo").c_str(), O_WRONLY);
    const std::string text(1 << 16, 'x');
    EXPECT_EQ(::write(fifo, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count() == files_before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(count(), files_before + 1);
    return {program, fifo};
  }

  // The encoding of `text`, as the command line makes it of a file.
  std::string encoded(const std::string& text) const {
    write_file(dir / "text", text);
    EXPECT_EQ(run("", {QPCONV, "-e", "text", "text.qp"}).status, 0);
    const auto converted = read_file(dir / "text.qp");
    fs::remove(dir / "text");
    fs::remove(dir / "text.qp");
    return converted;
  }
};

// A run that makes reads of in.txt fail part way, and one that makes writes fail part way.
std::vector<std::string> failing_read_command(const fs::path& dir) {
  return {"env",
          "LD_PRELOAD=" FAILING_READS,
          "ASAN_OPTIONS=verify_asan_link_order=0",
          "QPCONV_FAILING_INPUT=" + (dir / "in.txt").string(),
          "QPCONV_FAILING_AFTER=300000",
          QPCONV};
}
// Files of at most 200 KiB: the write that goes past it fails (EFBIG) as on a full disk.
const std::vector<std::string> failing_write_command = {
    "sh", "-c", "ulimit -f 400; trap '' XFSZ; exec \"$0\"", QPCONV};

TEST_F(Replacing, LeavesTheOutputAsItWasAfterAReadError) {
  const auto outcome = run("1 in.txt out.qp 0", failing_read_command(dir));
  EXPECT_EQ(outcome.transcript, session({prompts + "Can not read in.txt\n"}));
  EXPECT_EQ(outcome.status, 1);
  expect_output_as_before();
}

TEST_F(Replacing, LeavesTheOutputAsItWasAfterAWriteError) {
  const auto outcome = run("1 in.txt out.qp 0", failing_write_command);
  EXPECT_EQ(outcome.transcript, session({prompts + "Can not write out.qp\n"}));
  EXPECT_EQ(outcome.status, 1);
  expect_output_as_before();
}

// Names of every kind: one as long as a file's name may be, a link to a file not made yet, a file
// with another hard link.
TEST_F(Replacing, LeavesEveryKindOfOutputAsItWasAfterAFailure) {
  const std::string long_name = std::string(248, 'n') + ".qp";
  write_file(dir / long_name, before);
  fs::create_symlink("target.qp", dir / "link.qp");
  fs::create_hard_link(dir / "out.qp", dir / "hard.qp");
  const auto as_before = snapshot();
  for (const auto& output : {long_name, "link.qp"s, "hard.qp"s}) {
    const struct {
      std::vector<std::string> command;
      std::string message;
    } failures[] = {{failing_read_command(dir), "Can not read in.txt\n"},
                    {failing_write_command, "Can not write " + output + "\n"}};
    for (const auto& failure : failures) {
      const auto outcome = run("1 in.txt " + output + " 0", failure.command);
      EXPECT_EQ(outcome.transcript, session({prompts + failure.message}));
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(snapshot(), as_before) << failure.message;
    }
  }
}

TEST_F(Replacing, PutsTheWholeConversionInPlaceForEveryKindOfOutput) {
  const std::string long_name = std::string(248, 'n') + ".qp";
  write_file(dir / long_name, before);
  fs::create_symlink("target.qp", dir / "link.qp");
  write_file(dir / "small.txt", "x\n");
  expect_session("1 small.txt " + long_name + " 1 small.txt link.qp 0",
                 session({success, success}));
  EXPECT_EQ(read_file(dir / long_name), "x\r\n");
  EXPECT_EQ(read_file(dir / "target.qp"), "x\r\n");
  EXPECT_TRUE(fs::is_symlink(dir / "link.qp"));
  EXPECT_EQ(names(), (std::vector<std::string>{"in.txt", "link.qp", long_name, "out.qp",
                                               "small.txt", "target.qp"}));
}

// The input is a FIFO the test feeds, so the run is surely under way when the signal comes.
TEST_F(Replacing, LeavesTheOutputAsItWasWhenASignalEndsTheRun) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ,
                           SIGVTALRM, SIGPROF, SIGPOLL, SIGRTMIN}) {
    // No core dump from the signals that make one.
    const auto [program, fifo] =
        start_converting({"sh", "-c", "ulimit -c 0; exec \"$0\"", QPCONV}, "1 fifo out.qp 0\n");
    ::kill(program.pid, signal);
    const auto outcome = finish(program);
    ::close(fifo);
    EXPECT_EQ(outcome.signal, signal) << strsignal(signal);
    expect_output_as_before({"fifo"});
  }
}

// Ended part way, the copy into a file with other hard links would leave it half-written.
TEST_F(Replacing, EndsBySignalOnlyOnceTheCopyIntoAHardLinkedOutputIsDone) {
  fs::create_hard_link(dir / "out.qp", dir / "other.qp");
  const auto outcome =
      run("1 in.txt out.qp 0",
          {"env", "LD_PRELOAD=" INTERFERENCE, "ASAN_OPTIONS=verify_asan_link_order=0",
           "QPCONV_SIGNAL_WHEN=" + (dir / "out.qp").string(),
           "QPCONV_SIGNAL=" + std::to_string(SIGTERM), QPCONV});
  EXPECT_EQ(outcome.signal, SIGTERM);
  EXPECT_EQ(names(), (std::vector<std::string>{"in.txt", "other.qp", "out.qp"}));
  EXPECT_EQ(read_file(dir / "out.qp"), encoded(read_file(dir / "in.txt")));
}

// Started by nohup, and in the background by a shell (which ignores SIGINT there): a hangup, or
// an interrupt, is then no reason to stop.
TEST_F(Replacing, GoesOnThroughTheSignalsItWasStartedToIgnore) {
  const auto [program, fifo] =
      start_converting({"sh", "-c", "trap '' INT; exec nohup \"$0\"", QPCONV}, "1 fifo out.qp 0\n");
  ::kill(program.pid, SIGHUP);
  ::kill(program.pid, SIGINT);
  ::close(fifo);
  const auto outcome = finish(program);
  EXPECT_EQ(outcome.transcript, session({success}));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(read_file(dir / "out.qp"), encoded(std::string(1 << 16, 'x')));
}

// Another user of a shared folder may point the output's link elsewhere at any moment: here as the
// program opens the file the link led to. That file is the one replaced, and nothing else is.
TEST_F(Replacing, ReplacesTheFileTheLinkLedToWhenTheLinkIsRepointed) {
  write_file(dir / "small.txt", "x\n");
  write_file(dir / "victim.txt", "someone else's\n");
  for (const std::string victim : {"small.txt", "victim.txt"}) {
    write_file(dir / "other.qp", before);
    fs::remove(dir / "out.qp");
    fs::create_symlink("other.qp", dir / "out.qp");
    const auto outcome =
        run("1 small.txt out.qp 0",
            {"env", "LD_PRELOAD=" INTERFERENCE, "ASAN_OPTIONS=verify_asan_link_order=0",
             "QPCONV_SWAP_WHEN=" + (dir / "other.qp").string(),
             "QPCONV_SWAP_LINK=" + (dir / "out.qp").string(), "QPCONV_SWAP_TO=" + victim, QPCONV});
    EXPECT_EQ(outcome.transcript, session({success})) << victim;
    EXPECT_EQ(fs::read_symlink(dir / "out.qp"), victim);
    EXPECT_EQ(read_file(dir / "other.qp"), "x\r\n") << victim;
    EXPECT_EQ(read_file(dir / "small.txt"), "x\n");
    EXPECT_EQ(read_file(dir / "victim.txt"), "someone else's\n");
  }
}

// A file put under the output's name while the conversion is written is another's work: kept.
TEST_F(Replacing, LeavesAFileThatTookTheOutputsNameMeanwhile) {
  for (const std::string output : {"out.qp", "new.qp"}) {
    const auto [program, fifo] = start_converting({QPCONV, "-e", "fifo", output}, "");
    write_file(dir / "newcomer", "newcomer\n");
    fs::rename(dir / "newcomer", dir / output);
    ::close(fifo);
    const auto outcome = finish(program);
    EXPECT_EQ(outcome.errors,
              "qpconv: " + output + ": output file changed during the conversion\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(read_file(dir / output), "newcomer\n");
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "in.txt", "new.qp", "out.qp"}));
}

TEST_F(Replacing, KeepsThePermissionsOfTheFileReplaced) {
  fs::permissions(dir / "out.qp",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  write_file(dir / "small.txt", "caf\xe9\n");
  expect_session("1 small.txt out.qp 0", session({success}));
  EXPECT_EQ(read_file(dir / "out.qp"), "caf=E9\r\n");
  EXPECT_EQ(fs::status(dir / "out.qp").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A new output gets what the umask leaves.
  const auto outcome = run("1 small.txt new.qp 0", {"sh", "-c", "umask 027; exec \"$0\"", QPCONV});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(fs::status(dir / "new.qp").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(Replacing, KeepsASymbolicLinkALink) {
  fs::create_directory(dir / "store");
  fs::rename(dir / "out.qp", dir / "store" / "real.qp");
  fs::create_symlink("store/real.qp", dir / "out.qp");
  write_file(dir / "small.txt", "x\n");
  expect_session("1 small.txt out.qp 0", session({success}));
  EXPECT_TRUE(fs::is_symlink(dir / "out.qp"));
  EXPECT_EQ(read_file(dir / "store" / "real.qp"), "x\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "store"), {}), 1);
}

TEST_F(Replacing, WritesAHardLinkedOutputInPlace) {
  fs::create_hard_link(dir / "out.qp", dir / "other.qp");
  write_file(dir / "small.txt", "x\n");
  expect_session("1 small.txt out.qp 0", session({success}));
  EXPECT_EQ(read_file(dir / "out.qp"), "x\r\n");
  EXPECT_EQ(read_file(dir / "other.qp"), "x\r\n");
}

TEST_F(Replacing, WritesInPlaceWhereNoFileCanBeCreated) {
  write_file(dir / "small.txt", "x\n");
  // A folder the program may read but not add to, holding an output it may write.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  std::vector<std::string> command = {QPCONV};
  if (::geteuid() == 0) {
    // Root may add files anywhere: run a copy of the program as nobody.
    fs::copy_file(QPCONV, dir / "qpconv");
    ASSERT_EQ(::chown((dir / "out.qp").c_str(), 65534, 65534), 0);
    command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "./qpconv"};
  } else {
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
  }
  const auto outcome = run("1 small.txt out.qp 0", command);
  fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(outcome.transcript, session({success}));
  EXPECT_EQ(read_file(dir / "out.qp"), "x\r\n");
}

// A folder like /tmp (sticky, anyone may add files) holding a file of another user's that the
// program may write but not replace.
TEST_F(Replacing, WritesAnOutputInAStickyFolderItMayNotReplace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  fs::create_directory(dir / "shared");
  fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
  write_file(dir / "shared" / "out.qp", before);
  fs::permissions(dir / "shared" / "out.qp", fs::perms::all & ~fs::perms::owner_exec &
                                                 ~fs::perms::group_exec & ~fs::perms::others_exec);
  write_file(dir / "small.txt", "x\n");
  fs::copy_file(QPCONV, dir / "qpconv");
  const auto outcome =
      run("1 small.txt shared/out.qp 0",
          {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "./qpconv"});
  EXPECT_EQ(outcome.transcript, session({success}));
  EXPECT_EQ(read_file(dir / "shared" / "out.qp"), "x\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "shared"), {}), 1);
}

TEST_F(Replacing, KeepsTheOwnerAndGroupOfTheFileReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  ASSERT_EQ(::chown((dir / "out.qp").c_str(), 65534, 65534), 0);
  write_file(dir / "small.txt", "x\n");
  expect_session("1 small.txt out.qp 0", session({success}));
  EXPECT_EQ(read_file(dir / "out.qp"), "x\r\n");
  struct stat replaced {};
  ASSERT_EQ(::stat((dir / "out.qp").c_str(), &replaced), 0);
  EXPECT_EQ(replaced.st_uid, 65534u);
  EXPECT_EQ(replaced.st_gid, 65534u);
}

}  // namespace
