// Reply words, quoted as a shell quotes them, and names quoted so that they are read back whole.

#include "dialogue/words.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// All the words in `replies`.
std::vector<std::string> words_of(const std::string& replies) {
  std::stringbuf in(replies);
  // The loop ends when `read_word` returns an empty optional, not when a word is empty, so the row
  // `"" ''` yields two empty words instead of none.
  std::vector<std::string> words;
  while (const auto word = console::read_word(in)) words.push_back(word->text);
  return words;
}

TEST(ReplyWords, AreQuotedAsAShellQuotes) {
  const struct {
    const char* replies;
    std::vector<std::string> words;
  } table[] = {
      {"1 in.txt out.qp\n", {"1", "in.txt", "out.qp"}},
      {"  my\tfile.txt \r\n", {"my", "file.txt"}},
      {"\"my letter.txt\" 'my letter.txt' my\\ letter.txt",
       {"my letter.txt", "my letter.txt", "my letter.txt"}},
      {"a\"b c\"d", {"ab cd"}},
      {"it\\'s \"say \\\"hi\\\"\" 'back\\slash'", {"it's", "say \"hi\"", "back\\slash"}},
      {"\\\\ C:\\dir \"a\\b\"", {"\\", "C:\\dir", "a\\b"}},
      {"\"\" ''", {"", ""}},
      {"\"open quote\nnext", {"open quote", "next"}},
      {"end\\", {"end\\"}},
      {"\xe9t\xe9.qp", {"\xe9t\xe9.qp"}},
  };
  for (const auto& row : table) EXPECT_EQ(words_of(row.replies), row.words) << row.replies;
}

TEST(ReplyWords, LeaveTheByteAfterAWordUnread) {
  std::stringbuf in("name\nrest");
  EXPECT_EQ(console::read_word(in)->text, "name");
  // `sgetc` peeks without consuming, so this shows the line end is still there for the next
  // reader.
  EXPECT_EQ(in.sgetc(), '\n');
  std::stringbuf blank(" \n\t");
  EXPECT_FALSE(console::read_word(blank));
}

TEST(ReplyWords, MarkATildeThatIsNotQuoted) {
  for (const auto& [reply, tilde] :
       std::vector<std::pair<std::string, bool>>{{"~/letter.txt", true},
                                                 {"~user/x", true},
                                                 {"'~/x'", false},
                                                 {"\\~/x", false},
                                                 {"a~", false}}) {
    std::stringbuf in(reply);
    EXPECT_EQ(console::read_word(in)->tilde, tilde) << reply;
  }
}

// Completion at a terminal asks where a word ends: a blank ends one only where the reading of
// the line leaves it unquoted.
TEST(ReplyWords, TellWhichBlanksAreQuoted) {
  // `at` counts from zero in the unescaped text. In `"a\" b"` the blank at 4 is quoted because the
  // escaped quote does not close the word; in `'a\' b` the backslash is literal, so the second `'`
  // closes it and the blank at 4 is free.
  const struct {
    const char* line;
    std::size_t at;
    bool quoted;
  } table[] = {
      {"a b", 1, false},     {"my\\ letter", 3, true}, {"'x y'", 2, true},
      {"'x' y", 3, false},   {"\"a\\\" b\"", 4, true}, {"\"a\\\"\" b", 5, false},
      {"'a\\' b", 4, false},
  };
  for (const auto& row : table) {
    EXPECT_EQ(console::is_quoted_at(row.line, row.at), row.quoted) << row.line << " at " << row.at;
  }
}

TEST(QuotedNames, AreReadBackWhole) {
  for (const std::string name :
       {"plain.txt", "my letter.txt", "tab\there", "it's", "say \"hi\"", "back\\slash", "\\"}) {
    for (const char quote : {'\0', '\'', '"'}) {
      std::string typed = console::quote_word(name, quote);
      // With a quote given, `quote_word` returns only the text between the quotes, so they are
      // added here before reading back.
      if (quote != 0) typed = quote + typed + quote;
      EXPECT_EQ(words_of(typed), std::vector<std::string>{name}) << typed;
    }
  }
  // Reading back would also accept needless escapes, so the exact spelling is pinned here.
  EXPECT_EQ(console::quote_word("my letter.txt"), "my\\ letter.txt");
  EXPECT_EQ(console::quote_word("plain.txt"), "plain.txt");
}

}  // namespace
