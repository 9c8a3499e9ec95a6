#include "console/console.hpp"

#include <unistd.h>

#include <iostream>

#if QPCONV_READLINE
#include <readline/history.h>
#include <readline/readline.h>

#include <cctype>
#include <cstdlib>
#include <streambuf>
#endif

namespace console {
namespace {

#if QPCONV_READLINE

// Replies typed at a terminal, read a line at a time through GNU Readline: the line can be
// edited, earlier lines recalled, and file names completed with Tab. Readline shows the prompt
// itself, so that it can redraw it while the line is edited. Lines go to the session's history
// and nowhere else.
class TerminalReplies : public std::streambuf {
 public:
  TerminalReplies() {
    rl_readline_name = "qpconv";
    rl_attempted_completion_function = complete;
  }

  // Sets the prompt for the next line read, and whether Tab completes file names there.
  void prompt_with(std::string_view prompt, bool names) {
    prompt_ = prompt;
    completing_names = names;
  }

  // A reply typed ahead is already waiting in the line read last.
  bool reply_waiting() const {
    for (const char* c = gptr(); c != egptr(); ++c) {
      if (!std::isspace(static_cast<unsigned char>(*c))) return true;
    }
    return false;
  }

 protected:
  int_type underflow() override {
    char* const typed = readline(prompt_.c_str());
    // A bare Enter is no reply: the program goes on waiting on the next line, prompting no more.
    prompt_.clear();
    if (typed == nullptr) return traits_type::eof();
    line_ = typed;
    std::free(typed);
    if (!line_.empty()) add_history(line_.c_str());
    line_ += '\n';
    setg(line_.data(), line_.data(), line_.data() + line_.size());
    return traits_type::to_int_type(line_[0]);
  }

 private:
  // Tab completes file names at the file-name prompts and nothing at the menu.
  static char** complete(const char*, int, int) {
    if (!completing_names) rl_attempted_completion_over = 1;
    return nullptr;  // Readline's own file-name completion, unless turned off above
  }

  static inline bool completing_names = false;
  std::string prompt_;
  std::string line_;
};

// Where replies come from: Readline when the dialogue is on a terminal, else standard input as
// it is. Either way the tokens are read alike, and the prompt is on the screen before the wait.
struct Replies {
  Replies() {
    if (terminal) in.tie(&std::cout);
  }

  std::istream& ask(std::string_view prompt, bool names) {
    if (!terminal) {
      std::cout << prompt;
      return std::cin;
    }
    std::cout.flush();
    if (line_editor.reply_waiting()) {
      std::cout << prompt;
    } else {
      line_editor.prompt_with(prompt, names);
    }
    return in;
  }

  // Both ends on a terminal: with output redirected, Readline's echo and redrawing would go there.
  const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  TerminalReplies line_editor;
  std::istream in{&line_editor};
};
#else
// Without Readline, replies at a terminal are read as from a pipe.
struct Replies {
  std::istream& ask(std::string_view prompt, bool) {
    std::cout << prompt;
    return std::cin;
  }
};
#endif

Replies& replies() {
  static Replies instance;
  return instance;
}

}  // namespace

std::optional<std::int16_t> ask_number(std::string_view prompt) {
  std::int16_t number = 0;
  if (replies().ask(prompt, false) >> number) return number;
  return std::nullopt;
}

std::optional<std::string> ask_word(std::string_view prompt) {
  std::string word;
  if (replies().ask(prompt, true) >> word) return word;
  return std::nullopt;
}

}  // namespace console
