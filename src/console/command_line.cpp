/*
 * Reads the command line, runs one conversion and turns its outcome into an exit status. A single
 * pass over the arguments gathers direction, worker count and operands, and stops at the first
 * wrong option or at a request for help or version. Checks that need the whole line, for a missing
 * direction or a third operand, come after it. The codec is then picked by direction and handed to
 * the shared conversion, whose failed step decides whether the input or the output is named in the
 * message.
 */
#include "console/command_line.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/decoder.hpp"
#include "codec/encoder.hpp"
#include "codec/path.hpp"
#include "console/parallel_transfer.hpp"
#include "console/quoting.hpp"
#include "console/run_frame.hpp"

namespace console {
namespace {

constexpr std::string_view synopsis = "qpconv -e|-d [INPUT [OUTPUT]]";

// The range 1 to 64 is plain text here and does not follow most_workers, so the two must be
// changed together.
constexpr std::string_view help =
    "Usage: qpconv                              (the menu)\n"
    "   or: qpconv -e|--encode [INPUT [OUTPUT]]\n"
    "   or: qpconv -d|--decode [INPUT [OUTPUT]]\n"
    "Convert 8-bit text to Quoted-Printable (RFC 2045), or back.\n"
    "With no INPUT or OUTPUT, or with -, read standard input or write standard output.\n"
    "\n"
    "  -e, --encode   8-bit text to Quoted-Printable\n"
    "  -d, --decode   Quoted-Printable to 8-bit text\n"
    "  -j, --jobs=N   convert on N threads, 1 to 64 (default: up to 8 for big files)\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             what follows is a file name, even if it begins with -\n"
    "\n"
    "Exit status: 0 on success, 1 if the conversion failed, 2 for a wrong command line.\n";

enum class Direction { encode, decode };

std::optional<Direction> direction_named(std::string_view option) {
  if (option == "-e" || option == "--encode") return Direction::encode;
  if (option == "-d" || option == "--decode") return Direction::decode;
  return std::nullopt;
}

// The reason of a failure, in words.
const char* reason(const Failure& failure) {
  switch (failure.kind) {
    case Failure::Kind::system:
      return std::strerror(failure.error);
    case Failure::Kind::is_input:
    case Failure::Kind::is_replies:  // never on the command line, which reads no replies
      return "input file is output file";
    case Failure::Kind::changed:
      return "output file changed during the conversion";
  }
  return "";
}

int usage_error(const std::string& what) {
  std::cerr << "qpconv: " << what << "; usage: " << synopsis << '\n';
  return 2;
}

// Tells what went wrong with `file` as GNU tools do: "qpconv: letter.txt: No such file or
// directory".
int failure(const FileName& file, bool input, const Failure& why) {
  // An empty FileName is a stream, and `input` tells which of the two to name.
  const std::string name = file ? quoted_name(*file) : input ? "standard input" : "standard output";
  std::cerr << "qpconv: " << name << ": " << reason(why) << '\n';
  return 1;
}

// The N of -j N: a whole number of workers, 1 to most_workers.
std::optional<unsigned> workers_named(std::string_view number) {
  unsigned workers = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), workers);
  // from_chars stops at the first non-digit, so "8x" parses as 8 and only the end check refuses
  // it; "0" parses whole and falls to the range check.
  const bool valid = error == std::errc{} && end == number.data() + number.size();
  if (!valid || workers < 1 || workers > most_workers) return std::nullopt;
  return workers;
}

template <class Codec>
int convert_files(Codec codec, const FileName& input, const FileName& output,
                  std::optional<unsigned> workers) {
  // Progress gets a descriptor only when standard error is a terminal, so that a log is not filled
  // with it.
  const int progress_fd = isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
  const auto result = convert(codec, input, output, progress_fd, Replies::none, workers);
  switch (result.step) {
    case Conversion::Step::done:
      return 0;
    case Conversion::Step::opening_input:
    case Conversion::Step::reading:
      return failure(input, true, result.failure);
    case Conversion::Step::opening_output:
    case Conversion::Step::writing:
      // A reader of standard output that has gone wants no more, as with cat.
      if (!output && result.failure.kind == Failure::Kind::system &&
          result.failure.error == EPIPE) {
        // The status is still 1, and this is reached only where SIGPIPE has not already ended the
        // process.
        return 1;
      }
      return failure(output, false, result.failure);
  }
  return 1;
}

FileName file_named(std::string_view operand) {
  // This holds after "--" too, so a file really called - has to be given as ./-.
  if (operand == "-") return std::nullopt;
  return std::string(operand);
}

}  // namespace

int run_command(int argc, char** argv) {
  std::optional<Direction> direction;
  std::optional<unsigned> workers;
  std::vector<std::string_view> operands;
  bool options_over = false;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    // A lone "-" is tested before the options because it begins like one; after "--" even a second
    // "--" is an operand.
    if (options_over || arg == "-" || !arg.starts_with('-')) {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_over = true;
    } else if (arg == "-h" || arg == "--help") {
      // Returns at once, so "-h --bad" succeeds while "--bad -h" is a usage error.
      std::cout << help;
      return 0;
    } else if (arg == "-V" || arg == "--version") {
      std::cout << "qpconv " QPCONV_VERSION "\n"
                << "codec path: encoding " << codec::name(codec::encoder_path()) << ", decoding "
                << codec::name(codec::decoder_path()) << '\n';
      return 0;
    } else if (arg.starts_with("-j") || arg == "--jobs" || arg.starts_with("--jobs=")) {
      // -j N, -jN, --jobs N, --jobs=N.
      std::string_view number = arg.starts_with("-j") ? arg.substr(2) : arg.substr(6);
      if (arg == "-j" || arg == "--jobs") {
        if (k + 1 == argc) return usage_error("option '" + std::string(arg) + "' needs a value");
        // Taking the value here moves k past it, so the loop does not read it again as an operand.
        number = argv[++k];
      }
      // For "--jobs=8" the cut at 6 left "=8"; "-j8" was cut to "8" already.
      if (arg.starts_with("--jobs=")) number.remove_prefix(1);
      workers = workers_named(number);
      if (!workers) {
        return usage_error("jobs '" + std::string(number) + "' is not a number from 1 to " +
                           std::to_string(most_workers));
      }
    } else if (const auto chosen = direction_named(arg)) {
      // The same direction given twice is accepted.
      if (direction && direction != chosen) return usage_error("-e and -d both given");
      direction = chosen;
    } else {
      return usage_error("unknown option '" + std::string(arg) + "'");
    }
  }
  if (!direction) return usage_error("no direction given (-e or -d)");
  if (operands.size() > 2) return usage_error("extra operand " + shell_quoted(operands[2]));
  const FileName input = operands.size() > 0 ? file_named(operands[0]) : std::nullopt;
  const FileName output = operands.size() > 1 ? file_named(operands[1]) : std::nullopt;
  // The codecs are different types, so the choice at run time picks between two instances of the
  // template.
  return direction == Direction::encode ? convert_files(codec::Encoder{}, input, output, workers)
                                        : convert_files(codec::Decoder{}, input, output, workers);
}

}  // namespace console
