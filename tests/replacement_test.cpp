// The output of a run is either what it was before or the whole conversion: a failed or
// interrupted run leaves it as it was, and no file of its own behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program_run.hpp"

namespace {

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
};

TEST_F(Replacing, LeavesTheOutputAsItWasAfterAReadError) {
  const auto outcome = run(
      "1 in.txt out.qp 0",
      {"env", "LD_PRELOAD=" FAILING_READS, "ASAN_OPTIONS=verify_asan_link_order=0",
       "QPCONV_FAILING_INPUT=" + (dir / "in.txt").string(), "QPCONV_FAILING_AFTER=300000", QPCONV});
  EXPECT_EQ(outcome.transcript, session({prompts + "Can not read in.txt\n"}));
  EXPECT_EQ(outcome.status, 1);
  expect_output_as_before();
}

TEST_F(Replacing, LeavesTheOutputAsItWasAfterAWriteError) {
  // Files of at most 200 KiB: the write that goes past it fails (EFBIG) as on a full disk.
  const auto outcome =
      run("1 in.txt out.qp 0", {"sh", "-c", "ulimit -f 400; trap '' XFSZ; exec \"$0\"", QPCONV});
  EXPECT_EQ(outcome.transcript, session({prompts + "Can not write out.qp\n"}));
  EXPECT_EQ(outcome.status, 1);
  expect_output_as_before();
}

// The input is a FIFO the test feeds, so the run is surely under way when the signal comes.
TEST_F(Replacing, LeavesTheOutputAsItWasWhenInterrupted) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const auto program = start();
    const std::string replies = "1 fifo out.qp 0\n";
    ASSERT_EQ(::write(program.input, replies.data(), replies.size()),
              static_cast<ssize_t>(replies.size()));
    const int fifo = ::open((dir / "fifo").c_str(), O_WRONLY);
    const std::string text(1 << 16, 'x');
    ASSERT_EQ(::write(fifo, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // The conversion is being written when a file of its own stands beside the output.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (names().size() < 4 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(names().size(), 4u);
    ::kill(program.pid, signal);
    const auto outcome = finish(program);
    ::close(fifo);
    EXPECT_EQ(outcome.signal, signal);
    expect_output_as_before({"fifo"});
  }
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

}  // namespace
