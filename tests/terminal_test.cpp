// The built program on a pseudo-terminal, as a person types at it: file names completed with
// Tab, earlier replies recalled with the arrow keys.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "program_run.hpp"

namespace {

// What a terminal of `columns` by `rows` shows after `shown`, as a VT100 draws it: the rows that
// were written, those scrolled off the top included, each without its trailing blanks. Escapes
// the program does not use for drawing (modes, colours) are passed over.
class Screen {
 public:
  Screen(std::size_t columns, std::size_t rows) : columns_(columns), rows_(rows) {}

  std::string operator()(std::string_view shown) {
    for (std::size_t k = 0; k < shown.size(); ++k) {
      const char c = shown[k];
      if (c == '\x1b' && k + 1 < shown.size()) {
        k = escape(shown, k + 1);
      } else if (c == '\r') {
        column_ = 0;
      } else if (c == '\n') {
        index();
      } else if (c == '\b') {
        column_ -= column_ > 0 ? 1 : 0;
      } else if (static_cast<unsigned char>(c) >= ' ') {
        put(c);
      }
    }
    std::string text;
    for (const auto& line : lines_) text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    // A blank row at the end is one the cursor passed, or one erased: neither shows.
    return text.substr(0, text.find_last_not_of('\n') + 1);
  }

 private:
  // Reads the escape whose first byte after ESC is at `at`; gives where its last byte is.
  std::size_t escape(std::string_view shown, std::size_t at) {
    switch (shown[at]) {
      case 'D':
        index();
        return at;
      case 'M':
        row_ -= row_ > top_ ? 1 : 0;
        return at;
      case '7':
        saved_ = {row_ - top_, column_};
        return at;
      case '8':
        row_ = top_ + saved_.first;
        column_ = saved_.second;
        return at;
      case '[':
        break;
      default:
        return at;
    }
    std::size_t end = at + 1;
    while (end < shown.size() && (shown[end] < '@' || shown[end] > '~')) ++end;
    const int count = std::max(1, std::atoi(std::string(shown.substr(at + 1, end - at)).c_str()));
    const auto by = static_cast<std::size_t>(count);
    switch (end < shown.size() ? shown[end] : 0) {
      case 'K':
        line().resize(std::min(line().size(), column_));
        break;
      case 'A':
        row_ -= std::min(by, row_ - top_);
        break;
      case 'B':
        row_ = std::min(row_ + by, top_ + rows_ - 1);
        line();
        break;
      case 'C':
        column_ = std::min(column_ + by, columns_ - 1);
        break;
      case 'D':
        column_ -= std::min(by, column_);
        break;
    }
    return end;
  }

  void index() {
    if (row_ == top_ + rows_ - 1) ++top_;
    ++row_;
    line();
  }

  void put(char c) {
    // A character past the last column goes to the start of the next row.
    if (column_ == columns_) {
      column_ = 0;
      index();
    }
    auto& text = line();
    if (text.size() <= column_) text.resize(column_ + 1, ' ');
    text[column_++] = c;
  }

  std::string& line() {
    if (lines_.size() <= row_) lines_.resize(row_ + 1);
    return lines_[row_];
  }

  std::size_t columns_, rows_;
  std::vector<std::string> lines_;
  std::size_t top_ = 0;  // the row at the top of the screen
  std::size_t row_ = 0, column_ = 0;
  std::pair<std::size_t, std::size_t> saved_{0, 0};  // row on the screen, column
};

// A terminal's size in characters.
struct Size {
  unsigned short columns = 80, rows = 24;
};

// The program started on a new pseudo-terminal of `size`, of the kind `term` names, in `dir`,
// which is also its home folder; or, given `once_stopped`, a shell with job control that starts
// it and runs those commands (fg, bg) once it has stopped.
class Terminal {
 public:
  explicit Terminal(const fs::path& dir, std::vector<std::string> args = {}, Size size = {},
                    const char* term = "xterm", std::string once_stopped = "")
      : size_(size) {
    std::vector<char*> argv = {const_cast<char*>(QPCONV)};
    std::string script = "set -m; \"$0\" \"$@\"; " + once_stopped;
    if (!once_stopped.empty()) {
      argv.insert(argv.begin(),
                  {const_cast<char*>("/bin/bash"), const_cast<char*>("-c"), script.data()});
    }
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    winsize window{};
    window.ws_row = size.rows;
    window.ws_col = size.columns;
    pid_ = forkpty(&screen_, nullptr, nullptr, &window);
    if (pid_ == 0) {
      // A known terminal and no personal Readline settings, so that the keys mean what they say.
      if (chdir(dir.c_str()) == 0 && setenv("TERM", term, 1) == 0 &&
          setenv("INPUTRC", "/dev/null", 1) == 0 && setenv("HOME", dir.c_str(), 1) == 0) {
        execv(argv[0], argv.data());
      }
      _exit(127);
    }
  }
  ~Terminal() {
    if (screen_ >= 0) close(screen_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  // What the terminal shows now.
  std::string screen() const { return Screen(size_.columns, size_.rows)(shown_); }

  // The program's process.
  pid_t pid() const { return pid_; }

  // Makes the terminal `columns` wide, as a person resizing its window does.
  void resize(unsigned short columns) {
    size_.columns = columns;
    winsize window{};
    window.ws_row = size_.rows;
    window.ws_col = size_.columns;
    ASSERT_EQ(ioctl(screen_, TIOCSWINSZ, &window), 0);
  }

  // Leaves at the menu and gives the exit status.
  int leave() {
    answer("Choose: ", "0\r");
    return wait_for_end();
  }

  // Reads all the program shows until it ends, and gives its exit status, or 128 and the number
  // of the signal that ended it, as a shell does; -1 if it has not ended within 10 seconds.
  int wait_for_end() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      pollfd ready{screen_, POLLIN, 0};
      if (poll(&ready, 1, 100) < 0 || std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the program has not ended, on a screen of\n" << shown_;
        return -1;
      }
      char block[1024];
      const auto got = ready.revents ? read(screen_, block, sizeof block) : 1;
      if (got <= 0) break;  // the program and all it started have let go of the terminal
      if (ready.revents) shown_.append(block, static_cast<std::size_t>(got));
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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

  // Waits for `text`, and gives what the program showed between what was waited for before and it.
  std::string shown_before(std::string_view text) {
    const auto from = seen_;
    wait_for(text);
    return shown_.substr(from, seen_ - text.size() - from);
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
  Size size_;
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

// Feeds the FIFO `fifo` a block, then after more than a second another, so that a run reading it
// shows its progress, and holds it open until `done` is set: the run is never left short.
class HeldFifo {
 public:
  explicit HeldFifo(const fs::path& fifo)
      : feeder_([fifo, done = done_.get_future()] {
          const int fd = ::open(fifo.c_str(), O_WRONLY);
          const std::string block(1 << 15, 'x');
          EXPECT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
          std::this_thread::sleep_for(std::chrono::milliseconds(1100));
          EXPECT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
          done.wait();
          ::close(fd);
        }) {}
  ~HeldFifo() {
    done_.set_value();
    feeder_.join();
  }

 private:
  std::promise<void> done_;
  std::thread feeder_;
};

// The progress line as drawn: every text that begins with the bytes read.
std::vector<std::string> progress_texts(const std::string& shown) {
  std::vector<std::string> texts;
  for (auto at = shown.find(" read"); at != std::string::npos; at = shown.find(" read", at + 1)) {
    const auto start = shown.rfind('\r', at) + 1;
    texts.push_back(shown.substr(start, shown.find_first_of("\r\x1b", at) - start));
  }
  return texts;
}

class ProgressAtTerminal : public AtTerminal {
 protected:
  static constexpr std::uint16_t narrow = 20;

  // The screen after `1 in out.qp`, typed ahead at `Choose: `, and 0, in a terminal of `size`
  // wide; `in` is fed slowly through a FIFO when `slowly`, so that the run shows its progress.
  std::string typed_ahead_run(Size size, bool slowly) {
    fs::remove(dir / "in");
    if (slowly) {
      EXPECT_EQ(mkfifo((dir / "in").c_str(), 0600), 0);
    } else {
      write(dir / "in", std::string(20 << 15, 'x'));
    }
    Terminal terminal(dir, {}, size);
    terminal.answer("Choose: ", "1 in out.qp\r");
    std::thread feeder;
    if (slowly) feeder = std::thread(feed_slowly, dir / "in", 20);
    terminal.wait_for("output file : ");
    if (slowly) terminal.wait_for(" KiB read, ");
    terminal.wait_for("Transfer successfully!");
    EXPECT_EQ(terminal.leave(), 0);
    if (slowly) feeder.join();
    EXPECT_EQ(read_file(dir / "out.qp").size(), (20u << 15) / 73 * 76 + (20u << 15) % 73 + 2);
    return terminal.screen();
  }
};

// A run that goes on for more than a second shows how it is getting on, on a line of its own
// below prompts typed ahead, and erases it: the screen then reads as if it had never been there,
// in a narrow terminal too, where the line is cut to the width, and in a short one, whose screen
// scrolls to make room for the line.
TEST_F(ProgressAtTerminal, ShowsProgressBelowPromptsTypedAhead) {
  const auto screen = typed_ahead_run({}, true);
  EXPECT_EQ(screen, typed_ahead_run({}, false));
  EXPECT_NE(screen.find("\ninput file : output file : Transfer successfully!\n"), std::string::npos)
      << screen;
  // Narrower than the line read from a FIFO ("320.0 KiB read, 256.0 KiB/s"), whose size is not
  // known: cut, it wraps onto no row of its own.
  EXPECT_EQ(typed_ahead_run({narrow}, true), typed_ahead_run({narrow}, false));
  // The prompts on the last row when the line comes.
  const Size short_screen{80, 12};
  EXPECT_EQ(typed_ahead_run(short_screen, true), typed_ahead_run(short_screen, false));
}

// The command shows it on standard error, and erases it before it ends, leaving the cursor where
// it was; resized narrower meanwhile, the line follows.
TEST_F(ProgressAtTerminal, ErasesItsProgressAndFollowsTheTerminalsWidth) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const unsigned short columns : {std::uint16_t{80}, narrow}) {
    Terminal terminal(dir, {"-e", "fifo", "again.qp"}, {columns});
    std::thread feeder(feed_slowly, dir / "fifo", 20);
    terminal.wait_for(" KiB read, ");
    feeder.join();
    EXPECT_EQ(terminal.wait_for_end(), 0);
    EXPECT_EQ(terminal.screen(), "") << columns << " columns";
    EXPECT_EQ(read_file(dir / "again.qp").size(), (20u << 15) / 73 * 76 + (20u << 15) % 73 + 2);
  }
  Terminal terminal(dir, {"-e", "fifo", "again.qp"});
  std::thread feeder(feed_slowly, dir / "fifo", 30);
  terminal.wait_for(" KiB read, ");
  terminal.resize(narrow);
  // The next drawing may have been on its way before the resize; those after it follow it.
  terminal.wait_for(" read");
  feeder.join();
  EXPECT_EQ(terminal.wait_for_end(), 0);
  const auto after = progress_texts(terminal.shown_since());
  ASSERT_FALSE(after.empty());
  for (const auto& text : after) EXPECT_LT(text.size(), narrow) << text;
}

// The share done and the time left agree with the bytes read, the input's size and the speed, to
// the precision the line shows them with.
TEST_F(ProgressAtTerminal, ShowsTheShareDoneAndTheTimeLeft) {
  constexpr double size = 4 << 20;
  write("big.txt", std::string(4 << 20, 'x'));
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The conversion goes as fast as it is read: about 1.25 MiB a second.
  std::thread reader([this] {
    const int fifo = ::open((dir / "fifo").c_str(), O_RDONLY);
    char block[1 << 16];
    while (::read(fifo, block, sizeof block) > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(fifo);
  });
  Terminal terminal(dir, {"-e", "big.txt", "fifo"});
  EXPECT_EQ(terminal.wait_for_end(), 0);
  reader.join();
  // A number shown in `unit` with one decimal (none for bytes): the range it was rounded from.
  const auto range = [](double number, std::string_view unit) {
    const double scale = unit == "B" ? 1 : unit == "KiB" ? 1024 : 1 << 20;
    const double half = unit == "B" ? 0.5 : 0.05;
    return std::pair(scale * (number - half), scale * (number + half));
  };
  const auto texts = progress_texts(terminal.shown_since());
  ASSERT_GE(texts.size(), 2u);
  for (const auto& text : texts) {
    double read = 0, share = 0, left = 0, speed = 0;
    char read_unit[8] = "", speed_unit[8] = "";
    int length = 0;
    ASSERT_EQ(
        std::sscanf(text.c_str(), "%lf %7[A-Za-z] read, %lf%%, %lf s left, %lf %7[A-Za-z]/s%n",
                    &read, read_unit, &share, &left, &speed, speed_unit, &length),
        6)
        << text;
    ASSERT_EQ(static_cast<std::size_t>(length), text.size()) << text;
    const auto [read_least, read_most] = range(read, read_unit);
    const auto [speed_least, speed_most] = range(speed, speed_unit);
    EXPECT_LE(100 * read_least / size, share + 0.5) << text;
    EXPECT_GE(100 * read_most / size, share - 0.5) << text;
    EXPECT_LE((size - read_most) / speed_most, left + 0.5) << text;
    EXPECT_GE((size - read_least) / speed_least, left - 0.5) << text;
  }
}

// No line is shown where the conversion itself goes to the terminal, which the line would break
// up, nor on a terminal that cannot move its cursor, which would show the escapes as they are.
TEST_F(ProgressAtTerminal, ShowsNoProgressOntoATerminalOutputNorADumbTerminal) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    const char* term;
    std::size_t shown_x;  // the bytes of the conversion on the screen
  } table[] = {{{"-e", "fifo"}, "xterm", 16 << 15},
               {{"-e", "fifo", "/dev/tty"}, "xterm", 16 << 15},
               {{"-e", "fifo", "out.qp"}, "dumb", 0}};
  for (const auto& row : table) {
    Terminal terminal(dir, row.args, {}, row.term);
    std::thread feeder(feed_slowly, dir / "fifo", 16);
    EXPECT_EQ(terminal.wait_for_end(), 0);
    feeder.join();
    const auto shown = terminal.shown_since();
    EXPECT_EQ(shown.find(" read"), std::string::npos) << row.term;
    EXPECT_EQ(static_cast<std::size_t>(std::count(shown.begin(), shown.end(), 'x')), row.shown_x);
  }
  EXPECT_EQ(read_file(dir / "out.qp").size(), (16u << 15) / 73 * 76 + (16u << 15) % 73 + 2);
}

// Ended by a signal, the run erases its line too, as its temporary file is removed.
TEST_F(ProgressAtTerminal, ErasesItsProgressWhenInterrupted) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A file replaced, whose temporary file a signal removes too, and one written in place.
  for (const char* output : {"out.qp", "/dev/null"}) {
    Terminal terminal(dir, {"-e", "fifo", output});
    {
      const HeldFifo fifo(dir / "fifo");
      terminal.wait_for(" KiB read, ");
      terminal.type("\x03");  // Ctrl-C
      EXPECT_EQ(terminal.wait_for_end(), 128 + SIGINT) << output;
    }
    EXPECT_EQ(Screen(80, 24)(terminal.shown_since()), "") << output;
    EXPECT_EQ(fs::exists(dir / "out.qp"), false);
  }
  EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), "fifo");
}

// Ctrl-Z erases the line before the program stops. Brought back to the foreground (fg), the run
// draws it again below the shell's lines, and erases it at the end as ever; sent on in the
// background (bg), it draws nothing over the shell's.
TEST_F(ProgressAtTerminal, ErasesItsProgressWhileStopped) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const bool foreground : {true, false}) {
    Terminal terminal(dir, {"-e", "fifo", "out.qp"}, {}, "xterm", foreground ? "fg" : "bg; wait");
    std::thread feeder(feed_slowly, dir / "fifo", 30);
    terminal.wait_for(" KiB read, ");
    terminal.type("\x1a");  // Ctrl-Z
    const auto until_stopped = terminal.shown_before("Stopped");
    EXPECT_EQ(Screen(80, 24)(until_stopped).find(" read"), std::string::npos) << until_stopped;
    if (foreground) {
      terminal.wait_for(" KiB read, ");
      const auto continued = terminal.screen();
      const auto last_row = continued.rfind('\n');
      EXPECT_NE(continued.find(" read", last_row), std::string::npos) << continued;
      EXPECT_NE(continued.rfind("Stopped", last_row), std::string::npos) << continued;
    }
    feeder.join();
    EXPECT_EQ(terminal.wait_for_end(), 0);
    if (!foreground) {
      EXPECT_EQ(terminal.shown_since().find(" read"), std::string::npos) << terminal.shown_since();
    }
    const auto screen = terminal.screen();
    EXPECT_EQ(screen.find(" read"), std::string::npos) << screen;
    EXPECT_EQ(read_file(dir / "out.qp").size(), (30u << 15) / 73 * 76 + (30u << 15) % 73 + 2);
  }
}

// Tab at the menu completes nothing: a file whose name begins with the choice stays unnamed.
TEST_F(AtTerminal, CompletesNoFileNameAtTheMenu) {
  write("1.txt", "one\n");
  Terminal terminal(dir);
  terminal.answer("Choose: ", "1\t\r");
  EXPECT_EQ(terminal.shown_before("input file : ").find(".txt"), std::string::npos);
  terminal.type("1.txt out.qp\r");
  terminal.wait_for("Transfer successfully!");
  EXPECT_EQ(terminal.leave(), 0);
  EXPECT_EQ(read_file(dir / "out.qp"), "one\r\n");
}

// Ctrl-D at a prompt ends the input, as the end of a pipe does: at the menu, the program ends
// well; in a run's dialogue, the run is lost.
TEST_F(AtTerminal, EndsAtOneCtrlD) {
  write("in.txt", "x\n");
  const struct {
    std::vector<std::string> keys;  // typed at the menu, then at each prompt
    int status;
  } table[] = {{{}, 0}, {{"1\r"}, 1}, {{"1\r", "in.txt\r"}, 1}};
  for (const auto& row : table) {
    Terminal terminal(dir);
    const char* const prompts[] = {"Choose: ", "input file : ", "output file : "};
    for (std::size_t k = 0; k < row.keys.size(); ++k) terminal.answer(prompts[k], row.keys[k]);
    terminal.answer(prompts[row.keys.size()], "\x04");
    EXPECT_EQ(terminal.wait_for_end(), row.status) << row.keys.size() << " replies";
  }
  EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), "in.txt");
}

}  // namespace
