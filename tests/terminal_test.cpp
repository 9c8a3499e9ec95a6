// The built program on a pseudo-terminal, as a person types at it: file names completed with
// Tab, earlier replies recalled with the arrow keys.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program_run.hpp"

namespace {

// The program started on a new pseudo-terminal in `dir`, which is also its home folder.
class Terminal {
 public:
  explicit Terminal(const fs::path& dir, std::vector<std::string> args = {}) {
    std::vector<char*> argv = {const_cast<char*>(QPCONV)};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = forkpty(&screen_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      // A known terminal and no personal Readline settings, so that the keys mean what they say.
      if (chdir(dir.c_str()) == 0 && setenv("TERM", "xterm", 1) == 0 &&
          setenv("INPUTRC", "/dev/null", 1) == 0 && setenv("HOME", dir.c_str(), 1) == 0) {
        execv(QPCONV, argv.data());
      }
      _exit(127);
    }
  }
  ~Terminal() {
    if (screen_ >= 0) close(screen_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  // Leaves at the menu and gives the exit status.
  int leave() {
    answer("Choose: ", "0\r");
    return wait_for_end();
  }

  // Reads all the program shows until it ends, and gives its exit status.
  int wait_for_end() {
    char block[1024];
    for (ssize_t got; (got = read(screen_, block, sizeof block)) > 0;) {
      shown_.append(block, static_cast<std::size_t>(got));
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs a conversion with the keys typed at each prompt, and waits until it has gone well.
  void convert(std::string_view choice, std::string_view input_keys, std::string_view shown,
               std::string_view output_keys) {
    answer("Choose: ", choice);
    answer("input file : ", input_keys);
    answer(shown, "\r");
    answer("output file : ", output_keys);
    wait_for("Transfer successfully!");
  }

  // Waits for `shown`, then types `keys`.
  void answer(std::string_view shown, std::string_view keys) {
    wait_for(shown);
    type(keys);
  }

  // All the program has shown after what was waited for last.
  std::string shown_since() const { return shown_.substr(seen_); }

  void type(std::string_view keys) {
    ASSERT_EQ(write(screen_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads what the program shows until `text` appears after what was waited for before.
  void wait_for(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown_.find(text, seen_) == std::string::npos) {
      pollfd ready{screen_, POLLIN, 0};
      ASSERT_GT(poll(&ready, 1, 100) >= 0 && std::chrono::steady_clock::now() < deadline, 0)
          << "still waiting for " << text << " on a screen of\n"
          << shown_;
      char block[1024];
      const auto got = ready.revents ? read(screen_, block, sizeof block) : 0;
      ASSERT_GE(got, 0) << "the program ended while waiting for " << text << " on\n" << shown_;
      shown_.append(block, static_cast<std::size_t>(got));
    }
    seen_ = shown_.find(text, seen_) + text.size();
  }

 private:
  pid_t pid_ = -1;
  int screen_ = -1;
  std::string shown_;
  std::size_t seen_ = 0;
};

// A folder of its own for each test, removed at the end.
class AtTerminal : public testing::Test {
 protected:
  void SetUp() override {
#if !QPCONV_READLINE
    GTEST_SKIP() << "built without GNU Readline (Debian: libreadline-dev)";
#endif
    std::string name = (fs::temp_directory_path() / "qpconv-terminal-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  void write(const fs::path& name, const std::string& content) const {
    std::ofstream(dir / name, std::ios::binary) << content;
  }

  fs::path dir;
};

TEST_F(AtTerminal, CompletesFileNamesAndRecallsEarlierReplies) {
  write("letter-for-you.txt", "caf\xe9 = 100%\n");
  Terminal terminal(dir);
  terminal.convert("1\r", "lett\t", "letter-for-you.txt", "out.qp\r");
  // File names have a history of their own: two back is the input name.
  terminal.convert("\x1b[A\r", "\x1b[A\x1b[A", "letter-for-you.txt", "again.qp\r");
  EXPECT_EQ(terminal.leave(), 0);
  EXPECT_EQ(read_file(dir / "out.qp"), "caf=E9=20=3D=20100%\r\n");
  EXPECT_EQ(read_file(dir / "again.qp"), "caf=E9=20=3D=20100%\r\n");
}

// What the screen shows is what is opened: a completed name with a blank is escaped, and the
// files named by its parts are left alone.
TEST_F(AtTerminal, CompletesANameWithABlankAsOneName) {
  write("report", "report\n");
  write("final.txt", "final\n");
  write("report final.txt", "caf\xe9\n");
  fs::create_directory(dir / "my folder");
  write("my folder/inner text.txt", "inner\n");
  Terminal terminal(dir);
  terminal.convert("1\r", "report\\ f\t", "report\\ final.txt ", "out.qp\r");
  // A completed folder keeps the cursor inside it, where the next Tab goes on.
  terminal.answer("Choose: ", "1\r");
  terminal.answer("input file : ", "my\t");
  terminal.answer("my\\ folder/", "in\t");
  terminal.answer("inner\\ text.txt ", "\r");
  terminal.answer("output file : ", "\"inner copy.qp\"\r");
  terminal.wait_for("Transfer successfully!");
  EXPECT_EQ(terminal.leave(), 0);
  EXPECT_EQ(read_file(dir / "out.qp"), "caf=E9\r\n");
  EXPECT_EQ(read_file(dir / "inner copy.qp"), "inner\r\n");
  EXPECT_EQ(read_file(dir / "report"), "report\n");
  EXPECT_EQ(read_file(dir / "final.txt"), "final\n");
}

TEST_F(AtTerminal, ExpandsAHomeFolder) {
  write("letter.txt", "home\n");
  Terminal terminal(dir);
  terminal.convert("1\r", "~/let\t", "~/letter.txt", "~/letter.qp\r");
  EXPECT_EQ(terminal.leave(), 0);
  EXPECT_EQ(read_file(dir / "letter.qp"), "home\r\n");
}

TEST_F(AtTerminal, PromptsAgainAfterABareEnter) {
  write("in.txt", "x\n");
  Terminal terminal(dir);
  terminal.answer("Choose: ", "\r");
  terminal.answer("Choose: ", "1\r");
  terminal.answer("input file : ", "\r");
  terminal.answer("input file : ", "in.txt out.qp\r");
  terminal.wait_for("Transfer successfully!");
  EXPECT_EQ(terminal.leave(), 0);
  EXPECT_EQ(read_file(dir / "out.qp"), "x\r\n");
}

// A run that goes on for more than a second shows how it is getting on, on the line where the
// next message then stands as if the line had never been there.
TEST_F(AtTerminal, ShowsProgressOnALongRun) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  {
    Terminal terminal(dir);
    terminal.answer("Choose: ", "1 fifo out.qp\r");
    std::thread feeder(feed_slowly, dir / "fifo", 20);
    terminal.wait_for("output file : ");
    terminal.wait_for(" KiB read, ");
    terminal.wait_for("/s");
    terminal.wait_for("\r");
    feeder.join();
    terminal.wait_for("Transfer successfully!");
    EXPECT_EQ(terminal.leave(), 0);
  }
  EXPECT_EQ(read_file(dir / "out.qp").size(), (20u << 15) / 73 * 76 + (20u << 15) % 73 + 2);
  {
    // The command shows it on standard error, and erases it before it ends.
    Terminal terminal(dir, {"-e", "fifo", "again.qp"});
    std::thread feeder(feed_slowly, dir / "fifo", 20);
    terminal.wait_for(" KiB read, ");
    feeder.join();
    EXPECT_EQ(terminal.wait_for_end(), 0);
    const auto rest = terminal.shown_since();
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.find_first_not_of(" \r", rest.rfind("/s") + 2), std::string::npos) << rest;
    EXPECT_EQ(rest.back(), '\r');
  }
  EXPECT_EQ(read_file(dir / "again.qp"), read_file(dir / "out.qp"));
}

}  // namespace
