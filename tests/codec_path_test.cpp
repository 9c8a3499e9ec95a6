// The codec path each direction runs, as --version tells it, and QPCONV_PATH, which forces one
// for both directions in the command and the menu alike.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_run.hpp"
#include "program_run.hpp"
#include "qp_layout.hpp"
#include "qpconv/decoder.hpp"
#include "qpconv/encoder.hpp"

namespace {

// Each path by the name QPCONV_PATH gives it.
const struct {
  const char* key;
  qpconv::Path path;
} keyed_paths[] = {
    {"plain", qpconv::Path::plain},   {"ssse3", qpconv::Path::ssse3}, {"avx2", qpconv::Path::avx2},
    {"avx512", qpconv::Path::avx512}, {"neon", qpconv::Path::neon},
};

// Lines of every length up to 96, escapes, blanks and CRs at their ends: every case of the kernels.
std::string varied_text() {
  const char* const ends[] = {"\n", "  \n", "\r\n", "\r\r\n", "\t\n", "\r x\n"};
  std::string text;
  for (int line = 0; line < 400; ++line) {
    text += std::string(static_cast<std::size_t>(line % 97), static_cast<char>('a' + line % 26));
    if (line % 3 == 0) text += " = caf\xe9\t100%";
    text += ends[line % 6];
  }
  return text;
}

// What a decoder meets besides an encoder's output.
const std::string loose_encoding = "soft =  \r\nbreak =4 =e9 =G1 ==41 tail \t \r\n=\nend=";

std::string version_of(qpconv::Path encoding, qpconv::Path decoding) {
  return std::string("qpconv " QPCONV_VERSION "\ncodec path: encoding ") + qpconv::name(encoding) +
         ", decoding " + qpconv::name(decoding) + "\n";
}

class CodecPath : public Program {
 protected:
  // Runs the program with `args`, QPCONV_PATH set to `key`, and `input` on standard input.
  Outcome run_forced(const std::string& key, std::vector<std::string> args,
                     std::string_view input = "") const {
    std::vector<std::string> command = {"env", "QPCONV_PATH=" + key, QPCONV};
    command.insert(command.end(), args.begin(), args.end());
    return run(input, command);
  }
};

TEST_F(CodecPath, EachDirectionRunsTheFastestPathHereUnlessForced) {
  const auto expected = version_of(fastest_here(true), fastest_here(false));
  const auto outcome = run("", {"env", "-u", "QPCONV_PATH", QPCONV, "--version"});
  EXPECT_EQ(outcome.transcript, expected);
  EXPECT_EQ(outcome.status, 0);
  // Set but empty, it forces nothing.
  EXPECT_EQ(run_forced("", {"--version"}).transcript, expected);
}

TEST_F(CodecPath, EveryPathHereConvertsAsThePlainPathDoes) {
  const auto text = varied_text();
  const auto encoded = convert(qpconv::Encoder(qpconv::Path::plain), text);
  const auto decoded = convert(qpconv::Decoder(qpconv::Path::plain), encoded + loose_encoding);
  ASSERT_EQ(convert(qpconv::Decoder(qpconv::Path::plain), encoded), as_decoded(text));
  write_file(dir / "in.txt", text);
  write_file(dir / "in.qp", encoded + loose_encoding);
  for (const auto& [key, path] : keyed_paths) {
    if (!processor_has(path)) continue;
    auto outcome = run_forced(key, {"--version"});
    EXPECT_EQ(outcome.transcript, version_of(path, path)) << key;
    outcome = run_forced(key, {"-e", "in.txt"});
    EXPECT_EQ(outcome.transcript, encoded) << key;
    EXPECT_EQ(outcome.errors, "") << key;
    EXPECT_EQ(outcome.status, 0) << key;
    outcome = run_forced(key, {"-d"}, encoded + loose_encoding);
    EXPECT_EQ(outcome.transcript, decoded) << key;
    EXPECT_EQ(outcome.status, 0) << key;
    outcome = run_forced(key, {}, "1 in.txt out.qp 2 in.qp out.txt 0");
    EXPECT_EQ(outcome.transcript, session({success, success})) << key;
    EXPECT_EQ(outcome.status, 0) << key;
    EXPECT_EQ(read_file(dir / "out.qp"), encoded) << key;
    EXPECT_EQ(read_file(dir / "out.txt"), decoded) << key;
  }
}

// QPCONV_PATH takes a path by its name or its key, in any case.
TEST_F(CodecPath, TakesAPathsNameInAnyCase) {
  const struct {
    const char* spelling;
    qpconv::Path path;
  } spellings[] = {
      {"PLAIN", qpconv::Path::plain},    {"Plain", qpconv::Path::plain},
      {"SSSE3", qpconv::Path::ssse3},    {"Avx2", qpconv::Path::avx2},
      {"AVX2", qpconv::Path::avx2},      {"AVX-512", qpconv::Path::avx512},
      {"avx-512", qpconv::Path::avx512}, {"AVX512", qpconv::Path::avx512},
      {"NEON", qpconv::Path::neon},      {"Neon", qpconv::Path::neon},
  };
  for (const auto& [spelling, path] : spellings) {
    if (!processor_has(path)) continue;
    const auto outcome = run_forced(spelling, {"--version"});
    EXPECT_EQ(outcome.transcript, version_of(path, path)) << spelling;
    EXPECT_EQ(outcome.errors, "") << spelling;
    EXPECT_EQ(outcome.status, 0) << spelling;
  }
}

// A name that is no path, or a path this processor does not run, is one line naming those it
// does run: a conversion, in the command or the menu, is refused with status 2 before anything is
// converted; --version tells the line and that the value is ignored, and --help is as ever.
TEST_F(CodecPath, RefusesAPathThisProcessorDoesNotRun) {
  std::string here;
  for (const auto& [key, path] : keyed_paths) {
    if (processor_has(path)) here += (here.empty() ? "" : ", ") + std::string(key);
  }
  std::vector<std::string> refused = {"bogus", "avx", "plain ", "fastest", "avx-2", "AVX_512"};
  for (const auto& [key, path] : keyed_paths) {
    if (!processor_has(path)) {
      refused.push_back(key);
      refused.push_back(qpconv::name(path));
    }
  }
  // No processor runs both x86-64's paths and NEON.
  ASSERT_GT(refused.size(), 6u);
  write_file(dir / "in.txt", "text\n");
  const auto help = run("", {"env", "-u", "QPCONV_PATH", QPCONV, "--help"}).transcript;
  ASSERT_TRUE(help.starts_with("Usage: qpconv")) << help;
  for (const auto& key : refused) {
    const auto error = "qpconv: QPCONV_PATH=" + key + " names no path this processor runs: " + here;
    for (const auto& args :
         {std::vector<std::string>{"-e", "in.txt", "out.qp"}, std::vector<std::string>{}}) {
      // No replies: the program, ending at once, would not read them.
      const auto outcome = run_forced(key, args);
      EXPECT_EQ(outcome.transcript, "") << key;
      EXPECT_EQ(outcome.errors, error + "\n") << key;
      EXPECT_EQ(outcome.status, 2) << key;
    }
    EXPECT_FALSE(fs::exists(dir / "out.qp")) << key;
    auto outcome = run_forced(key, {"--version"});
    EXPECT_EQ(outcome.transcript, version_of(fastest_here(true), fastest_here(false))) << key;
    EXPECT_EQ(outcome.errors, error + "; ignored\n") << key;
    EXPECT_EQ(outcome.status, 0) << key;
    outcome = run_forced(key, {"-h"});
    EXPECT_EQ(outcome.transcript, help) << key;
    EXPECT_EQ(outcome.errors, "") << key;
    EXPECT_EQ(outcome.status, 0) << key;
  }
}

}  // namespace
