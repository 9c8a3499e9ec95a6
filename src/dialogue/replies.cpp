#include "dialogue/replies.hpp"

#include <unistd.h>

#include <iostream>

#include "dialogue/words.hpp"

#if QPCONV_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#include <readline/tilde.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>
#endif

namespace console {
namespace {

enum class Reply { number, name };

#if QPCONV_READLINE

// Takes a string Readline will free.
char* to_readline(const std::string& text) { return strdup(text.c_str()); }

// Tab completes file names at the file-name prompts and nothing at the menu. Names are completed
// in the quoted form the replies are read in, so that the name on the screen is the name opened:
// a blank in a name is escaped, and within a quote the user opened the name is quoted for it.
struct Completion {
  static void install() {
    rl_attempted_completion_function = complete;
    rl_completer_word_break_characters = " \t\n";
    rl_completer_quote_characters = "'\"";
    rl_filename_quote_characters = " \t'\"\\";
    rl_filename_quoting_function = quote;
    rl_filename_dequoting_function = dequote;
    rl_char_is_quoted_p = is_quoted;
  }

  static char** complete(const char*, int, int) {
    if (!names) rl_attempted_completion_over = 1;
    return nullptr;  // Readline's own file-name completion, unless turned off above
  }

  static char* quote(char* name, int, char* open_quote) {
    return to_readline(quote_word(name, open_quote ? *open_quote : 0));
  }

  static char* dequote(char* typed, int open_quote) {
    std::stringbuf text(typed);
    const auto word = read_word(text, static_cast<char>(open_quote));
    return to_readline(word ? word->text : "");
  }

  static int is_quoted(char* line, int at) {
    return is_quoted_at(line, static_cast<std::size_t>(at));
  }

  static inline bool names = false;
};

// Replies typed at a terminal, read a line at a time through GNU Readline: the line can be
// edited, earlier replies of the same kind recalled, and file names completed with Tab. Readline
// shows the prompt itself, so that it can redraw it while the line is edited, and shows it again
// after a bare Enter. Lines go to the session's histories and nowhere else.
class TerminalReplies : public std::streambuf {
 public:
  TerminalReplies() {
    rl_readline_name = "qpconv";
    Completion::install();
  }

  // Sets the prompt for the next line read, and the kind of reply it asks for.
  void prompt_with(std::string_view prompt, Reply kind) {
    prompt_ = prompt;
    kind_ = kind;
  }

  // A reply typed ahead is already waiting in the line read last.
  bool reply_waiting() const { return holds_word({gptr(), egptr()}); }

 protected:
  int_type underflow() override {
    // Ctrl-D ends the replies for good, as the end of a pipe does: a reader that looks again
    // finds the end again and does not wait at a new prompt.
    if (ended_) return traits_type::eof();
    // Up and Down go through the earlier replies of this kind only: choices, or file names.
    auto& history = histories_[static_cast<std::size_t>(kind_)];
    clear_history();
    for (const auto& line : history) add_history(line.c_str());
    Completion::names = kind_ == Reply::name;
    char* const typed = readline(prompt_.c_str());
    ended_ = typed == nullptr;
    if (ended_) return traits_type::eof();
    line_ = typed;
    std::free(typed);
    if (!line_.empty()) history.push_back(line_);
    line_ += '\n';
    setg(line_.data(), line_.data(), line_.data() + line_.size());
    return traits_type::to_int_type(line_[0]);
  }

 private:
  std::string prompt_;
  Reply kind_ = Reply::number;
  std::array<std::vector<std::string>, 2> histories_;
  std::string line_;
  bool ended_ = false;
};

// Where replies come from: Readline when the dialogue is on a terminal, else standard input as
// it is. Either way the tokens are read alike, and the prompt is on the screen before the wait.
struct ReplySource {
  ReplySource() {
    if (terminal) in.tie(&std::cout);
  }

  std::istream& ask(std::string_view prompt, Reply kind) {
    if (!terminal) {
      std::cout << prompt;
      return std::cin;
    }
    std::cout.flush();
    if (line_editor.reply_waiting()) {
      std::cout << prompt;
    } else {
      line_editor.prompt_with(prompt, kind);
    }
    return in;
  }

  // A name typed at a terminal is expanded as a shell would: ~/letter.txt, ~user/letter.txt.
  std::string expand(const Word& name) const {
    if (!terminal || !name.tilde) return name.text;
    char* const expanded = tilde_expand_word(name.text.c_str());
    std::string result = expanded;
    std::free(expanded);
    return result;
  }

  // Both ends on a terminal: with output redirected, Readline's echo and redrawing would go there.
  const bool terminal = at_terminal();
  TerminalReplies line_editor;
  std::istream in{&line_editor};
};
#else
// Without Readline, replies at a terminal are read as from a pipe.
struct ReplySource {
  std::istream& ask(std::string_view prompt, Reply) {
    std::cout << prompt;
    return std::cin;
  }

  std::string expand(const Word& name) const { return name.text; }
};
#endif

ReplySource& replies() {
  static ReplySource instance;
  return instance;
}

}  // namespace

bool at_terminal() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

std::optional<std::int16_t> ask_number(std::string_view prompt) {
  std::int16_t number = 0;
  if (replies().ask(prompt, Reply::number) >> number) return number;
  return std::nullopt;
}

std::optional<std::string> ask_name(std::string_view prompt) {
  const auto word = read_word(*replies().ask(prompt, Reply::name).rdbuf());
  if (!word) return std::nullopt;
  return replies().expand(*word);
}

}  // namespace console
