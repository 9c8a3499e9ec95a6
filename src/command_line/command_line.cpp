#include "command_line/command_line.hpp"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/codec_path.hpp"
#include "command_line/fault_messages.hpp"
#include "command_line/quoting.hpp"
#include "engine/parallel_transfer.hpp"
#include "engine/run_frame.hpp"
#include "engine/strict.hpp"
#include "qpconv/decoder.hpp"
#include "qpconv/encoder.hpp"
#include "qpconv/header.hpp"
#include "qpconv/path.hpp"
#include "qpconv/version.hpp"

namespace console {
namespace {

constexpr std::string_view synopsis = "qpconv -e|-d [INPUT [OUTPUT]]";

enum class Direction { encode, decode };

// What the command line asks for, gathered option by option.
struct Request {
  std::optional<Direction> direction;
  bool binary = false;
  bool compact = false;
  int width = qpconv::max_width;
  qpconv::ByteSet escaped{};
  bool utf8 = false;
  std::optional<qpconv::LineEnd> line_end;  // none given: the direction's own default
  bool strict = false;
  std::optional<unsigned> workers;  // none given: as many as the input's size gains from
  bool header = false;
  std::optional<std::string> charset;  // of --header=CHARSET
  int header_start = 0;
  bool help = false;
  bool version = false;

  qpconv::EncodeOptions encoder_options() const {
    return {.binary = binary,
            .compact = compact,
            .width = width,
            .escaped = escaped,
            .line_end = line_end.value_or(qpconv::LineEnd::crlf),
            .utf8 = utf8};
  }
  qpconv::DecodeOptions decoder_options() const {
    // A hard line break in a binary file's encoding stands for a CR LF. A last line without one
    // stays so, as the other tools leave it.
    const auto lf_unless_binary = binary ? qpconv::LineEnd::crlf : qpconv::LineEnd::lf;
    return {.line_end = line_end.value_or(lf_unless_binary), .end_last_line = false};
  }
  qpconv::HeaderEncodeOptions header_encoder_options() const {
    return {.charset = charset ? std::string_view(*charset) : "UTF-8",
            .start = header_start,
            .line_end = line_end.value_or(qpconv::LineEnd::crlf)};
  }
};

// What is wrong with an option, if anything.
using Refusal = std::optional<std::string>;

template <Direction direction>
Refusal choose(Request& request, const char*) {
  if (request.direction && request.direction != direction) return "-e and -d both given";
  request.direction = direction;
  return std::nullopt;
}

template <bool Request::*flag>
Refusal set(Request& request, const char*) {
  request.*flag = true;
  return std::nullopt;
}

template <qpconv::LineEnd line_end>
Refusal end_lines(Request& request, const char*) {
  request.line_end = line_end;
  return std::nullopt;
}

// Sets `number` to `text`, the option's `what`, as a decimal number from `low` to `high`.
template <class Number>
Refusal take_number(Number& number, std::string_view what, const char* text, unsigned low,
                    unsigned high) {
  const std::string_view digits = text;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.begin(), digits.end(), value);
  if (error != std::errc() || end != digits.end() || value < low || value > high) {
    return std::string(what) + " " + shell_quoted(text) + " is not a number from " +
           std::to_string(low) + " to " + std::to_string(high);
  }
  number = static_cast<Number>(value);
  return std::nullopt;
}

Refusal take_width(Request& request, const char* value) {
  return take_number(request.width, "width", value, qpconv::min_width, qpconv::max_width);
}

Refusal take_jobs(Request& request, const char* value) {
  return take_number(request.workers, "jobs", value, 1, most_workers);
}

Refusal take_header(Request& request, const char* charset) {
  request.header = true;
  if (charset == nullptr) return std::nullopt;
  if (!qpconv::valid_charset(charset)) {
    return "charset " + shell_quoted(charset) + " is not 1 to " +
           std::to_string(qpconv::longest_charset) + " characters from ! to ~ but ? and =";
  }
  request.charset = charset;
  return std::nullopt;
}

Refusal take_header_start(Request& request, const char* value) {
  return take_number(request.header_start, "header start", value, 0, qpconv::longest_header_start);
}

Refusal take_escapes(Request& request, const char* value) {
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '!' || *c > '~') return "--escape takes only the characters from ! to ~";
    request.escaped.add(*c);
  }
  return std::nullopt;
}

// The characters that EBCDIC gateways do not pass unchanged, as qprint -i escapes them.
Refusal escape_ebcdic_variants(Request& request, const char*) {
  return take_escapes(request, "!\"#$@[\\]^`{|}~");
}

// Every byte, spaces and tabs inside lines too (-c aside), as qprint -p: only line ends stand.
Refusal escape_every_byte(Request& request, const char*) {
  for (char c = '!'; c <= '~'; ++c) request.escaped.add(c);
  request.escaped.add(' ');
  request.escaped.add('\t');
  return std::nullopt;
}

// The directions an option applies to.
enum class Scope { both, encode, decode };

// An option of the command line, a row of `options`: an option is added by adding its row (and
// to Request what it asks for).
struct Option {
  const char* name;   // its long name, after "--"
  char letter;        // its short name, after "-", or 0 for none
  const char* value;  // the name of its value, or nullptr if it takes none
  Scope scope;
  Refusal (*take)(Request&, const char* value);
  const char* help;             // what --help says of it, on one line
  bool value_optional = false;  // its value may be left out, and is given only after '='
};

// The help of --jobs names both.
static_assert(most_workers == 64 && best_workers == 14);

constexpr Option options[] = {
    {"encode", 'e', nullptr, Scope::both, choose<Direction::encode>,
     "8-bit text to Quoted-Printable"},
    {"decode", 'd', nullptr, Scope::both, choose<Direction::decode>,
     "Quoted-Printable to 8-bit text"},
    {"binary", 'b', nullptr, Scope::both, set<&Request::binary>,
     "CR and LF are data (=0D, =0A); with -d, as --crlf"},
    {"compact", 'c', nullptr, Scope::encode, set<&Request::compact>,
     "spaces and tabs stand as themselves where they may"},
    {"width", 'w', "N", Scope::encode, take_width,
     "no encoded line longer than N, 4 to 76 (default 76)"},
    {"escape", 0, "CHARS", Scope::encode, take_escapes,
     "escape the characters CHARS (from ! to ~) too"},
    {"ebcdic", 'i', nullptr, Scope::encode, escape_ebcdic_variants,
     "escape !\"#$@[\\]^`{|}~ too, for EBCDIC gateways"},
    {"paranoid", 'p', nullptr, Scope::encode, escape_every_byte, "escape every byte but line ends"},
    {"utf8", 'u', nullptr, Scope::encode, set<&Request::utf8>,
     "no soft line break inside a UTF-8 character"},
    {"lf", 0, nullptr, Scope::both, end_lines<qpconv::LineEnd::lf>,
     "end lines with LF (the default of -d)"},
    {"crlf", 0, nullptr, Scope::both, end_lines<qpconv::LineEnd::crlf>,
     "end lines with CR LF (the default of -e)"},
    {"strict", 0, nullptr, Scope::decode, set<&Request::strict>,
     "tell each fault of the input; status 1 if any"},
    {"jobs", 'j', "N", Scope::both, take_jobs, "convert on N threads, 1 to 64 (default: up to 14)"},
    {"header", 'H', "CHARSET", Scope::both, take_header,
     "RFC 2047 words of header text; -e: in CHARSET (UTF-8)", true},
    {"header-start", 0, "N", Scope::encode, take_header_start,
     "with -H, the first N columns are the field's name"},
    {"help", 'h', nullptr, Scope::both, set<&Request::help>, "show this help and exit"},
    {"version", 'V', nullptr, Scope::both, set<&Request::version>, "show the version and exit"},
};

// The value getopt_long returns for options[k]: its letter, or for one without, a number past
// every letter.
int code(std::size_t k) { return options[k].letter != 0 ? options[k].letter : 256 + int(k); }

const Option* option_coded(int value) {
  for (std::size_t k = 0; k < std::size(options); ++k) {
    if (code(k) == value) return &options[k];
  }
  return nullptr;
}

// The option as written: by its long name, or by its letter.
std::string written(const Option& option, bool by_name) {
  return by_name ? std::string("--").append(option.name) : std::string{'-', option.letter};
}

std::string long_form(const Option& option) {
  std::string form = written(option, true);
  if (option.value == nullptr) return form;
  if (option.value_optional) return form.append("[=").append(option.value).append("]");
  return form.append("=").append(option.value);
}

std::string help() {
  std::string text =
      "Usage: qpconv                              (the menu)\n"
      "   or: qpconv -e|--encode [OPTION]... [INPUT [OUTPUT]]\n"
      "   or: qpconv -d|--decode [OPTION]... [INPUT [OUTPUT]]\n"
      "Convert 8-bit text to Quoted-Printable (RFC 2045), or back.\n"
      "With no INPUT or OUTPUT, or with -, read standard input or write standard output.\n"
      "\n";
  // What is too long for the left column has the description on a line of its own.
  const auto line = [&text](const std::string& left, std::string_view right) {
    text += "  " + left;
    text += left.size() < 19 ? std::string(20 - left.size(), ' ') : "\n" + std::string(22, ' ');
    text.append(right) += '\n';
  };
  for (const auto& option : options) {
    const std::string letter = option.letter != 0 ? std::string{'-', option.letter, ','} : "   ";
    const std::string_view only = option.scope == Scope::encode   ? "-e: "
                                  : option.scope == Scope::decode ? "-d: "
                                                                  : "";
    line(letter + ' ' + long_form(option), std::string(only) + option.help);
  }
  line("--", "what follows is a file name, even if it begins with -");
  return text +
         "\n"
         "Exit status: 0 on success, 1 if the conversion failed or --strict found a fault,\n"
         "2 for a wrong command line.\n";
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

// Whether `failure` is of the output rather than the input.
bool of_output(const Failure& failure) {
  return failure.step == Failure::Step::opening_output || failure.step == Failure::Step::writing;
}

// Tells what went wrong as GNU tools do: "qpconv: letter.txt: No such file or directory".
int tell(const Failure& failure) {
  const std::string name = failure.file         ? quoted_name(*failure.file)
                           : of_output(failure) ? "standard output"
                                                : "standard input";
  std::cerr << "qpconv: " << name << ": " << reason(failure) << '\n';
  return 1;
}

template <class Codec>
int convert_files(Codec codec, const FileName& input, const FileName& output,
                  std::optional<unsigned> workers) {
  const int progress_fd = isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
  const auto failure = convert(codec, input, output, progress_fd, RepliesFrom::nowhere, workers);
  if (!failure) return 0;
  // A reader of standard output that has gone wants no more, as with cat.
  if (of_output(*failure) && !failure->file && failure->kind == Failure::Kind::system &&
      failure->error == EPIPE) {
    return 1;
  }
  return tell(*failure);
}

// Decodes and tells the faults found in the input after the run, when no progress line is
// left to break into.
template <class Strict, class Options>
int decode_strictly(const Options& decoding, const FileName& input, const FileName& output,
                    std::optional<unsigned> workers) {
  FaultReport faults;
  const int status = convert_files(Strict(decoding, faults), input, output, workers);
  return tell_faults(faults, input ? quoted_name(*input) : "-", std::cerr) ? 1 : status;
}

FileName file_named(std::string_view operand) {
  if (operand == "-") return std::nullopt;
  return std::string(operand);
}

// What getopt_long refused, told in words.
std::string refusal_of(int refused, const char* argument) {
  const std::string_view given = argument;
  const Option* option = option_coded(optopt);
  if (refused == ':') {
    return "option '" + written(*option, given.starts_with("--")) + "' needs a value";
  }
  if (option != nullptr) return "option '" + written(*option, true) + "' takes no value";
  if (optopt != 0) return "unknown option " + shell_quoted(std::string{'-', char(optopt)});
  // A long option that is no option's name, nor the beginning of just one.
  const auto prefix = given.substr(2, given.find('=') - 2);
  std::string matches;
  for (const auto& candidate : options) {
    if (std::string_view(candidate.name).starts_with(prefix)) {
      matches += (matches.empty() ? "" : ", ") + written(candidate, true);
    }
  }
  if (matches.empty()) return "unknown option " + shell_quoted(given);
  return "option " + shell_quoted(given) + " is ambiguous (" + matches + ")";
}

// getopt_long's view of `options`.
struct Getopt {
  Getopt() {
    for (std::size_t k = 0; k < std::size(options); ++k) {
      const auto& option = options[k];
      const int value = option.value == nullptr ? no_argument
                        : option.value_optional ? optional_argument
                                                : required_argument;
      longs.push_back({option.name, value, nullptr, code(k)});
      if (option.letter == 0) continue;
      letters += option.letter;
      if (option.value != nullptr) letters += option.value_optional ? "::" : ":";
    }
    longs.push_back({});
  }

  std::vector<::option> longs;
  std::string letters = ":";  // ':' first: a missing value is told apart from an unknown option
};

// Each option given, and how it was written.
using Given = std::vector<std::pair<const Option*, std::string>>;

// What is wrong with the options given with header words (-H), or with --header-start without.
Refusal header_refusal(const Request& request, const Given& given) {
  constexpr std::string_view encoding[] = {"encode", "header", "header-start",
                                           "lf",     "crlf",   "jobs"};
  constexpr std::string_view decoding[] = {"decode", "header", "strict", "jobs"};
  const bool encodes = request.direction == Direction::encode;
  using Names = std::span<const std::string_view>;
  const Names applying = encodes ? Names(encoding) : Names(decoding);
  for (const auto& [option, as_written] : given) {
    if (!request.header && option->take == take_header_start) {
      return "option '" + as_written + "' applies to header words (-H) only";
    }
    if (request.header && std::ranges::find(applying, option->name) == applying.end()) {
      return "option '" + as_written + "' does not apply to header words (-H)";
    }
  }
  if (request.charset && !encodes) return "a charset of --header applies to encoding (-e) only";
  return std::nullopt;
}

// Reads the options in `argv` into `request`, leaving optind at the first operand. Stops at a
// request for help or the version.
Refusal read_options(int argc, char** argv, Request& request) {
  const Getopt getopt;
  opterr = 0;
  Given given;
  while (!request.help && !request.version) {
    int index = -1;
    const int got = getopt_long(argc, argv, getopt.letters.c_str(), getopt.longs.data(), &index);
    if (got == -1) break;
    const Option* option = option_coded(got);
    if (option == nullptr) return refusal_of(got, argv[optind - 1]);
    if (auto refusal = option->take(request, optarg)) return refusal;
    given.emplace_back(option, written(*option, index >= 0));
  }
  if (request.help || request.version) return std::nullopt;
  if (!request.direction) return "no direction given (-e or -d)";
  const bool encoding = request.direction == Direction::encode;
  for (const auto& [option, as_written] : given) {
    if (option->scope != Scope::both && (option->scope == Scope::encode) != encoding) {
      return "option '" + as_written + "' applies to " +
             (encoding ? "decoding (-d)" : "encoding (-e)") + " only";
    }
  }
  return header_refusal(request, given);
}

}  // namespace

int run_command(int argc, char** argv) {
  Request request;
  if (const auto refusal = read_options(argc, argv, request)) return usage_error(*refusal);
  if (request.help) {
    std::cout << help();
    return 0;
  }
  const auto ignored_path = ignored_codec_path();
  if (request.version) {
    if (ignored_path) std::cerr << *ignored_path << "; ignored\n";
    std::cout << "qpconv " << qpconv::version() << "\n"
              << "codec path: encoding " << qpconv::name(qpconv::encoder_path()) << ", decoding "
              << qpconv::name(qpconv::decoder_path()) << '\n';
    return 0;
  }
  // A codec path forced that this processor does not run converts nothing.
  if (ignored_path) {
    std::cerr << *ignored_path << '\n';
    return 2;
  }
  const std::vector<std::string_view> operands(argv + optind, argv + argc);
  if (operands.size() > 2) return usage_error("extra operand " + shell_quoted(operands[2]));
  const FileName input = operands.size() > 0 ? file_named(operands[0]) : std::nullopt;
  const FileName output = operands.size() > 1 ? file_named(operands[1]) : std::nullopt;
  if (request.header) {
    if (request.direction == Direction::encode) {
      return convert_files(qpconv::HeaderEncoder(request.header_encoder_options()), input, output,
                           request.workers);
    }
    if (request.strict) {
      return decode_strictly<StrictHeaderDecoder>(qpconv::HeaderDecodeOptions{}, input, output,
                                                  request.workers);
    }
    return convert_files(qpconv::HeaderDecoder(), input, output, request.workers);
  }
  if (request.direction == Direction::encode) {
    return convert_files(qpconv::Encoder(request.encoder_options()), input, output,
                         request.workers);
  }
  if (request.strict) {
    return decode_strictly<StrictDecoder>(request.decoder_options(), input, output,
                                          request.workers);
  }
  return convert_files(qpconv::Decoder(request.decoder_options()), input, output, request.workers);
}

}  // namespace console
