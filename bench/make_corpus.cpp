// Writes a deterministic corpus of Latin-1 prose-like text to standard output: lines of 40 to 140
// bytes made of words with accented letters, punctuation, and '=' and '%' where prose has them.
//
//   make_corpus SIZE_IN_BYTES > corpus.txt

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Latin-1 accented letters: à â ä ç è é ê ë î ï ô ö ù û ü ß.
const std::string accented = "\xe0\xe2\xe4\xe7\xe8\xe9\xea\xeb\xee\xef\xf4\xf6\xf9\xfb\xfc\xdf";
const std::string plain = "etaoinshrdlucmfwypvbgkqjxz";

std::vector<std::string> make_vocabulary(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> length(1, 11), letter(0, plain.size() - 1),
      accent(0, accented.size() - 1);
  std::bernoulli_distribution accents(0.06);
  std::vector<std::string> words(4000);
  for (auto& word : words) {
    for (auto n = length(rng); n > 0; --n) {
      word += accents(rng) ? accented[accent(rng)] : plain[letter(rng)];
    }
  }
  return words;
}

// One word with what prose puts around it now and then.
std::string next_word(std::mt19937& rng, const std::vector<std::string>& words) {
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  std::uniform_int_distribution<int> roll(0, 999), digit(0, 99);
  const int r = roll(rng);
  if (r < 4) return "x = " + std::to_string(digit(rng));
  if (r < 8) return std::to_string(digit(rng)) + "%";
  std::string word = words[pick(rng)];
  if (r < 60) word[0] = static_cast<char>(word[0] & ~0x20);  // a capital, or a Latin-1 capital
  if (r > 930) word += r > 975 ? '.' : ',';
  return word;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_corpus SIZE_IN_BYTES\n", stderr);
    return 2;
  }
  const auto size = std::strtoull(argv[1], nullptr, 10);
  std::mt19937 rng(2045);
  const auto words = make_vocabulary(rng);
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
  corpus.resize(size);
  std::fwrite(corpus.data(), 1, corpus.size(), stdout);
  return 0;
}
