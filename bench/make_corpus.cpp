// Writes a deterministic corpus to standard output, of one of three kinds:
//   prose  lines of 40 to 140 bytes made of words with Latin-1 accented letters, punctuation, and
//          '=' and '%' where prose has them (many escapes: every space, every accented letter);
//   html   an indented HTML page of sections, paragraphs, links, lists and code (ASCII: escapes
//          for its spaces and the '=' of its attributes);
//   lorem  paragraphs of filler Latin, one line each, between empty lines (ASCII: escapes for
//          its spaces only);
//   random bytes of every value alike (escapes for most);
//   utf8   prose of mostly ASCII words, some with accented Latin letters, and Greek words, CJK
//          and emoji now and then, in UTF-8 (escapes for its spaces and its 2- to 4-byte
//          characters).
//
//   make_corpus SIZE_IN_BYTES [prose|html|lorem|random|utf8] > corpus.txt

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Latin-1 accented letters: à â ä ç è é ê ë î ï ô ö ù û ü ß.
const std::string accented = "\xe0\xe2\xe4\xe7\xe8\xe9\xea\xeb\xee\xef\xf4\xf6\xf9\xfb\xfc\xdf";
const std::string plain = "etaoinshrdlucmfwypvbgkqjxz";

// Words of up to 11 letters, with an accented one at `accent_rate` of the letters.
std::vector<std::string> make_vocabulary(std::mt19937& rng, double accent_rate) {
  std::uniform_int_distribution<std::size_t> length(1, 11), letter(0, plain.size() - 1),
      accent(0, accented.size() - 1);
  std::bernoulli_distribution accents(accent_rate);
  std::vector<std::string> words(4000);
  for (auto& word : words) {
    for (auto n = length(rng); n > 0; --n) {
      word += accents(rng) ? accented[accent(rng)] : plain[letter(rng)];
    }
  }
  return words;
}

const std::string& any_of(std::mt19937& rng, const std::vector<std::string>& words) {
  return words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(rng)];
}

int roll(std::mt19937& rng, int below) {
  return std::uniform_int_distribution<int>(0, below - 1)(rng);
}

// One word with what prose puts around it now and then.
std::string next_word(std::mt19937& rng, const std::vector<std::string>& words) {
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  std::uniform_int_distribution<int> per_mille(0, 999), digit(0, 99);
  const int r = per_mille(rng);
  if (r < 4) return "x = " + std::to_string(digit(rng));
  if (r < 8) return std::to_string(digit(rng)) + "%";
  std::string word = words[pick(rng)];
  if (r < 60) word[0] = static_cast<char>(word[0] & ~0x20);  // a capital, or a Latin-1 capital
  if (r > 930) word += r > 975 ? '.' : ',';
  return word;
}

std::string prose(std::size_t size) {
  std::mt19937 rng(2045);
  const auto words = make_vocabulary(rng, 0.06);
  std::uniform_int_distribution<std::size_t> line_length(40, 140);
  std::string corpus;
  corpus.reserve(size + 256);
  while (corpus.size() < size) {
    std::string line = next_word(rng, words);
    for (const auto target = line_length(rng); line.size() < target;) {
      const auto word = next_word(rng, words);
      if (line.size() + 1 + word.size() > line_length.max()) break;
      line += ' ' + word;
    }
    corpus += line;
    corpus += '\n';
  }
  return corpus;
}

// `count` words joined by spaces.
std::string words_of(std::mt19937& rng, const std::vector<std::string>& words, int count) {
  std::string text = any_of(rng, words);
  for (int n = 1; n < count; ++n) text += ' ' + any_of(rng, words);
  return text;
}

// A paragraph of text with inline markup, wrapped after about `wrap` bytes, each line indented.
std::string html_paragraph(std::mt19937& rng, const std::vector<std::string>& words,
                           std::string_view indent, std::size_t wrap) {
  std::string out(indent), line = "<p>";
  for (int n = 20 + roll(rng, 80); n > 0; --n) {
    std::string word = any_of(rng, words);
    const int r = roll(rng, 100);
    if (r < 4) word = "<code>" + word + "</code>";
    if (r >= 4 && r < 7) {
      word = "<a href=\"https://docs.example.org/" + word + "/" + any_of(rng, words) + ".html\">" +
             word + "</a>";
    }
    if (r >= 90) word += r > 96 ? "." : ",";
    if (line.size() + word.size() + 1 > wrap) {
      out += line + "\n" + std::string(indent);
      line.clear();
    } else if (line != "<p>") {
      line += ' ';
    }
    line += word;
  }
  return out + line + "</p>\n";
}

std::string html(std::size_t size) {
  std::mt19937 rng(1866);
  const auto words = make_vocabulary(rng, 0.0);
  std::string corpus =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n"
      "  <title>Reference</title>\n  <link rel=\"stylesheet\" href=\"style.css\">\n</head>\n"
      "<body>\n";
  corpus.reserve(size + 4096);
  for (int section = 1; corpus.size() < size; ++section) {
    std::string id = "s";
    id += std::to_string(section);
    corpus += "  <div class=\"section\" id=\"" + id + "\">\n    <h2><a class=\"anchor\" href=\"#" +
              id + "\">" + words_of(rng, words, 2 + roll(rng, 4)) + "</a></h2>\n";
    for (int part = 1 + roll(rng, 5); part > 0; --part) {
      const int kind = roll(rng, 10);
      if (kind < 6) {
        corpus += html_paragraph(rng, words, "    ", 60 + static_cast<std::size_t>(roll(rng, 60)));
      } else if (kind < 8) {
        corpus += "    <ul>\n";
        for (int item = 2 + roll(rng, 6); item > 0; --item) {
          const std::string& word = any_of(rng, words);
          corpus += "      <li><a href=\"" + word + ".html\">" + word +
                    "</a>: " + words_of(rng, words, 3 + roll(rng, 8)) + "</li>\n";
        }
        corpus += "    </ul>\n";
      } else {
        corpus += "    <pre><code>";
        for (int line = 2 + roll(rng, 10); line > 0; --line) {
          // One draw a statement, so that the order of the draws is fixed.
          corpus.append(static_cast<std::size_t>(2 * roll(rng, 4)), ' ');
          corpus += "let " + any_of(rng, words);
          corpus += " = " + any_of(rng, words);
          corpus += "(" + any_of(rng, words) + ");\n";
        }
        corpus += "</code></pre>\n";
      }
    }
    corpus += "  </div>\n";
  }
  return corpus;
}

const std::vector<std::string> latin = {
    "lorem",      "ipsum",        "dolor",
    "sit",        "amet",         "consectetur",
    "adipiscing", "elit",         "sed",
    "do",         "eiusmod",      "tempor",
    "incididunt", "ut",           "labore",
    "et",         "dolore",       "magna",
    "aliqua",     "enim",         "ad",
    "minim",      "veniam",       "quis",
    "nostrud",    "exercitation", "ullamco",
    "laboris",    "nisi",         "aliquip",
    "ex",         "ea",           "commodo",
    "consequat",  "duis",         "aute",
    "irure",      "in",           "reprehenderit",
    "voluptate",  "velit",        "esse",
    "cillum",     "eu",           "fugiat",
    "nulla",      "pariatur",     "excepteur",
    "sint",       "occaecat",     "cupidatat",
    "non",        "proident",     "sunt",
    "culpa",      "qui",          "officia",
    "deserunt",   "mollit",       "anim",
    "id",         "est",          "laborum",
};

std::string lorem(std::size_t size) {
  std::mt19937 rng(45);
  std::string corpus;
  corpus.reserve(size + 4096);
  while (corpus.size() < size) {
    std::string paragraph;
    for (int sentence = 3 + roll(rng, 8); sentence > 0; --sentence) {
      std::string text = any_of(rng, latin);
      text[0] = static_cast<char>(text[0] & ~0x20);
      for (int n = 5 + roll(rng, 12); n > 0; --n) {
        text += roll(rng, 10) == 0 ? ", " : " ";
        text += any_of(rng, latin);
      }
      if (!paragraph.empty()) paragraph += ' ';
      paragraph += text + '.';
    }
    corpus += paragraph + "\n\n";
  }
  return corpus;
}

// The UTF-8 bytes of `code`, a code point.
std::string utf8_of(char32_t code) {
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  const int size = code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  for (int k = size - 1; k > 0; --k, code >>= 6) {
    bytes[static_cast<std::size_t>(k)] = static_cast<char>(0x80 | (code & 0x3f));
  }
  bytes[0] = static_cast<char>((0xf00 >> size) | code);
  return bytes;
}

// `count` characters drawn from `first` to `last`.
std::string characters(std::mt19937& rng, char32_t first, char32_t last, int count) {
  std::uniform_int_distribution<char32_t> pick(first, last);
  std::string text;
  for (int n = 0; n < count; ++n) text += utf8_of(pick(rng));
  return text;
}

std::string utf8_prose(std::size_t size) {
  std::mt19937 rng(3629);
  const auto words = make_vocabulary(rng, 0.0);
  // é è ê à â ç ô ö ü ñ ß.
  const char32_t latin_letters[] = {0xe9, 0xe8, 0xea, 0xe0, 0xe2, 0xe7,
                                    0xf4, 0xf6, 0xfc, 0xf1, 0xdf};
  std::uniform_int_distribution<std::size_t> line_length(40, 140);
  std::string corpus;
  corpus.reserve(size + 256);
  const auto next = [&] {
    const int r = roll(rng, 1000);
    if (r < 50) {
      std::string word = any_of(rng, words);
      const auto at = static_cast<std::size_t>(roll(rng, static_cast<int>(word.size())));
      return word.substr(0, at) +
             utf8_of(latin_letters[roll(rng, static_cast<int>(std::size(latin_letters)))]) +
             word.substr(at + 1);
    }
    if (r < 70) return characters(rng, 0x3b1, 0x3c9, 3 + roll(rng, 6));    // Greek
    if (r < 85) return characters(rng, 0x4e00, 0x9fff, 2 + roll(rng, 5));  // CJK
    if (r < 90) return characters(rng, 0x1f600, 0x1f64f, 1);               // emoji
    return next_word(rng, words);
  };
  while (corpus.size() < size) {
    std::string line = next();
    for (const auto target = line_length(rng); line.size() < target;) {
      const auto word = next();
      if (line.size() + 1 + word.size() > line_length.max()) break;
      line += ' ' + word;
    }
    corpus += line;
    corpus += '\n';
  }
  return corpus;
}

std::string random_bytes(std::size_t size) {
  std::mt19937 rng(256);
  std::string corpus(size, '\0');
  for (auto& byte : corpus) byte = static_cast<char>(rng());
  return corpus;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view kind = argc == 3 ? argv[2] : "prose";
  using Kind = std::string (*)(std::size_t);
  const Kind make = kind == "prose"    ? prose
                    : kind == "html"   ? html
                    : kind == "lorem"  ? lorem
                    : kind == "random" ? random_bytes
                    : kind == "utf8"   ? utf8_prose
                                       : nullptr;
  if (argc < 2 || argc > 3 || make == nullptr) {
    std::fputs("usage: make_corpus SIZE_IN_BYTES [prose|html|lorem|random|utf8]\n", stderr);
    return 2;
  }
  const auto size = std::strtoull(argv[1], nullptr, 10);
  std::string corpus = make(size);
  corpus.resize(size);
  std::fwrite(corpus.data(), 1, corpus.size(), stdout);
  return 0;
}
