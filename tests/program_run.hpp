#pragma once

// The built program, started in a folder of its own with pipes for its standard streams: what a
// test needs to drive it and read what it did.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

inline const std::string banner =
    "**********************************************\n"
    "*                                            *\n"
    "*     8-bit text <-> Quoted-Printable        *\n"
    "*                                            *\n"
    "**********************************************\n"
    "\n";
inline const std::string menu =
    "(1) 8 bits character -> Quoted Printable\n"
    "(2) Quoted Printable -> 8 bits character\n"
    "(0) Exit\n"
    "Choose: \n\n";
inline const std::string prompts = "input file : output file : ";
inline const std::string success = prompts + "Transfer successfully!\n\n";

// The transcript of a session: the banner, then the menu after every run.
inline std::string session(const std::vector<std::string>& runs) {
  std::string transcript = banner + menu;
  for (const auto& run : runs) transcript += run + menu;
  return transcript;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void write_file(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Writes `chunks` blocks of 32 KiB to the FIFO `fifo`, one every 80 ms, then closes it: a run that
// reads it takes more than a second.
inline void feed_slowly(const fs::path& fifo, int chunks) {
  const int fd = ::open(fifo.c_str(), O_WRONLY);
  const std::string block(1 << 15, 'x');
  for (int k = 0; k < chunks; ++k) {
    EXPECT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  }
  ::close(fd);
}

struct Outcome {
  std::string transcript;
  std::string errors;
  int status = -1;  // the exit status, or -1 if a signal ended the program
  int signal = 0;   // the signal that ended it, if one did
};

// A started program: its process and the test's ends of its standard input and output.
struct Started {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
};

class Program : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "qpconv-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir = name;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Starts `command` (the program unless told otherwise) in the test's folder, with pipes (or
  // with `on_sockets`, sockets) as its standard input and output and its standard error going to
  // a file.
  Started start(std::vector<std::string> command = {QPCONV}) const {
    int input[2], output[2];
    const auto connect = [this](int(&ends)[2]) {
      return on_sockets ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : ::pipe(ends);
    };
    EXPECT_EQ(connect(input), 0);
    EXPECT_EQ(connect(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    for (int fd : {input[0], input[1], output[0], output[1]}) {
      posix_spawn_file_actions_addclose(&actions, fd);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errors_path().c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> argv;
    for (auto& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    Started started;
    EXPECT_EQ(::posix_spawnp(&started.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    started.input = input[1];
    started.output = output[0];
    return started;
  }

  // Gives a started program `replies` and the end of its input, then waits for it to end.
  Outcome finish(const Started& started, std::string_view replies = "") const {
    // The replies fit in the pipe's buffer, so this does not wait for the program. None are
    // written where there are none: the program may have ended already, and even an empty write
    // to a socket whose reader has gone raises SIGPIPE.
    if (!replies.empty()) {
      EXPECT_EQ(::write(started.input, replies.data(), replies.size()),
                static_cast<ssize_t>(replies.size()));
    }
    ::close(started.input);
    Outcome outcome;
    char block[4096];
    for (ssize_t got; (got = ::read(started.output, block, sizeof block)) > 0;) {
      outcome.transcript.append(block, static_cast<std::size_t>(got));
    }
    ::close(started.output);
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.errors = read_file(errors_path());
    fs::remove(errors_path());
    return outcome;
  }

  Outcome run(std::string_view replies, std::vector<std::string> command = {QPCONV}) const {
    return finish(start(std::move(command)), replies);
  }

  // Runs the program and expects `transcript` on standard output, nothing on standard error, and
  // the exit status `status`: 0 when every conversion succeeded, 1 when any failed.
  void expect_session(std::string_view replies, const std::string& transcript,
                      int status = 0) const {
    const auto outcome = run(replies);
    EXPECT_EQ(outcome.transcript, transcript) << "replies: " << replies;
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(outcome.status, status) << "replies: " << replies;
  }

  // The names in the test's folder.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path errors_path() const { return dir.parent_path() / (dir.filename().string() + ".errors"); }

  fs::path dir;
  // Whether the program's standard input and output are sockets, on which opening /dev/stdin or
  // /dev/stdout fails.
  bool on_sockets = false;
};
