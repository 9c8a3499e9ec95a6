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
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The program started on a new pseudo-terminal in `dir`.
class Terminal {
 public:
  explicit Terminal(const fs::path& dir) {
    pid_ = forkpty(&screen_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      // A known terminal and no personal Readline settings, so that the keys mean what they say.
      if (chdir(dir.c_str()) == 0 && setenv("TERM", "xterm", 1) == 0 &&
          setenv("INPUTRC", "/dev/null", 1) == 0) {
        execl(QPCONV, QPCONV, static_cast<char*>(nullptr));
      }
      _exit(127);
    }
  }
  ~Terminal() {
    if (screen_ >= 0) close(screen_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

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

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(Terminal, CompletesFileNamesAndRecallsEarlierReplies) {
#if !QPCONV_READLINE
  GTEST_SKIP() << "built without GNU Readline (Debian: libreadline-dev)";
#endif
  std::string name = (fs::temp_directory_path() / "qpconv-terminal-XXXXXX").string();
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  const fs::path dir = name;
  std::ofstream(dir / "letter-for-you.txt", std::ios::binary) << "caf\xe9 = 100%\n";
  {
    Terminal terminal(dir);
    terminal.wait_for("Choose: ");
    terminal.type("1\r");
    terminal.wait_for("input file : ");
    terminal.type("lett\t");
    terminal.wait_for("letter-for-you.txt");
    terminal.type("\r");
    terminal.wait_for("output file : ");
    terminal.type("out.qp\r");
    terminal.wait_for("Transfer successfully!");

    // The replies so far were 1, the input name, out.qp and 1: three back is the input name.
    terminal.wait_for("Choose: ");
    terminal.type("1\r");
    terminal.wait_for("input file : ");
    terminal.type("\x1b[A\x1b[A\x1b[A");
    terminal.wait_for("letter-for-you.txt");
    terminal.type("\r");
    terminal.wait_for("output file : ");
    terminal.type("again.qp\r");
    terminal.wait_for("Transfer successfully!");
    terminal.wait_for("Choose: ");
    terminal.type("0\r");
  }
  EXPECT_EQ(read_file(dir / "out.qp"), "caf=E9=20=3D=20100%\r\n");
  EXPECT_EQ(read_file(dir / "again.qp"), "caf=E9=20=3D=20100%\r\n");
  fs::remove_all(dir);
}

}  // namespace
