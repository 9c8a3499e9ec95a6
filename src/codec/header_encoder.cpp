#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <type_traits>

#include "codec/cursor.hpp"
#include "codec/encoded_word.hpp"
#include "codec/utf8.hpp"
#include "qpconv/header.hpp"

namespace qpconv {
namespace {

using detail::Cursor;
namespace encoded_word = detail::encoded_word;
using detail::utf8::continues;
using detail::utf8::sequence_length;

constexpr int longest_line = 76;

constexpr bool printable(unsigned char c) { return c >= ' ' && c <= '~'; }

// Whether `c` stands for itself in a Q word: the letters, digits and five characters RFC 2047
// allows in a word anywhere in a header.
constexpr bool q_literal(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
         c == '*' || c == '+' || c == '-' || c == '/';
}

constexpr int q_size(unsigned char c) { return q_literal(c) || c == ' ' ? 1 : 3; }

// Value 0 to 15 to its uppercase hexadecimal digit.
constexpr char hex_digit(unsigned value) {
  return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
}

char* put_q(char* out, unsigned char c) {
  if (q_literal(c)) {
    *out++ = static_cast<char>(c);
  } else if (c == ' ') {
    *out++ = '_';
  } else {
    *out++ = '=';
    *out++ = hex_digit(c >> 4u);
    *out++ = hex_digit(c & 15u);
  }
  return out;
}

// Whether the charset, its language aside, is UTF-8.
bool is_utf8(std::string_view charset) {
  const auto name = charset.substr(0, charset.find('*'));
  return std::ranges::equal(name, std::string_view("UTF-8"), {}, [](char c) {
    return encoded_word::upper(static_cast<unsigned char>(c));
  });
}

// The longest output of a held line: each byte an escape, 9 to a word of a 40-character charset
// on a line of its own, but the first word, which the field's name may leave room for one only.
constexpr std::size_t most_held_output() {
  const std::size_t per_word = (longest_word - longest_charset - 7) / 3;
  const std::size_t words = 1 + (HeaderEncoder::longest_kept_line + per_word - 1) / per_word;
  // A line end and a space before each word (one more before the first, if the name leaves it
  // no room), the word, and the last line end.
  return (words + 1) * 3 + words * longest_word + 2;
}
static_assert(most_held_output() <= HeaderEncoder::min_output);

// The options, worked out once.
struct Settings {
  std::array<char, longest_charset> charset{};
  std::size_t charset_size = 0;
  bool utf8 = false;
  int start = 0;
  bool lf = false;
};

struct State {
  explicit State(const Settings& given) : settings(given), column(given.start) {}

  Settings settings;

  // The line read so far while it may stay as it is, none of it written yet.
  std::array<char, HeaderEncoder::longest_kept_line> line{};
  std::size_t size = 0;
  // The line is written as encoded-words, as it is read.
  bool encoding = false;
  // CRs not yet known to end the line: dropped if LF or the end of the input comes next, data if
  // any other byte does.
  std::uint64_t held_crs = 0;

  // Characters on the output line.
  int column = 0;
  // The column an open word may not pass (its 75 characters or the line's 76); 0 for none open.
  int word_end = 0;
  // The bytes of a UTF-8 sequence begun and not yet complete.
  std::array<unsigned char, 4> unit{};
  std::size_t unit_size = 0;

  char* put_line_end(char* out) const;
  char* fold(char* out);
  char* close_word(char* out);
  char* put_unit(char* out, const unsigned char* bytes, std::size_t size);
  char* release_unit(char* out);
  char* encode(char* out, unsigned char c);
  char* encode_held(char* out);
  char* write_held_line(char* out);
  char* end_line(char* out);
  template <class Visit>
  bool each_fold(Visit&& visit) const;
  std::size_t fold_end(std::size_t from, std::size_t room) const;
  void step(Cursor& at);
};

// Held in place, and copied with the codec.
static_assert(sizeof(State) <= sizeof(HeaderEncoder) && alignof(State) <= alignof(HeaderEncoder));
static_assert(std::is_trivially_copyable_v<State>);

State& state_in(unsigned char* storage) { return *std::launder(reinterpret_cast<State*>(storage)); }
const State& state_in(const unsigned char* storage) {
  return *std::launder(reinterpret_cast<const State*>(storage));
}

Settings settings_of(const HeaderEncodeOptions& options) {
  if (!valid_charset(options.charset))
    throw OptionsError("the charset is no name a word may carry");
  if (options.start < 0 || options.start > longest_header_start) {
    throw OptionsError("header start " + std::to_string(options.start) + " is not from 0 to " +
                       std::to_string(longest_header_start));
  }
  if (options.line_end != LineEnd::crlf && options.line_end != LineEnd::lf) {
    throw OptionsError("line end " + std::to_string(static_cast<int>(options.line_end)) +
                       " is none");
  }
  if (options.reserved != Reserved{}) throw OptionsError("a reserved word of the options is set");
  Settings settings;
  std::ranges::copy(options.charset, settings.charset.begin());
  settings.charset_size = options.charset.size();
  settings.utf8 = is_utf8(options.charset);
  settings.start = options.start;
  settings.lf = options.line_end == LineEnd::lf;
  return settings;
}

}  // namespace

bool valid_charset(std::string_view charset) {
  return !charset.empty() && charset.size() <= longest_charset &&
         std::ranges::all_of(charset, [](char c) {
           return encoded_word::token_char(static_cast<unsigned char>(c));
         });
}

HeaderEncoder::HeaderEncoder(const HeaderEncodeOptions& options) {
  new (state_) State(settings_of(options));
}

std::size_t encoded_max_length(std::size_t size, const HeaderEncodeOptions& options) {
  // A byte is at most an escape, and may begin a word of its own with a fold (a line end and a
  // space) before it, and another fold where the field's name leaves no room, or be an LF that
  // becomes a line end; a last line without LF gets a line end.
  const std::size_t per_byte = 3 + (options.charset.size() + 7) + 3 + 3;
  settings_of(options);
  if (size > (std::numeric_limits<std::size_t>::max() - 2) / per_byte) {
    return std::numeric_limits<std::size_t>::max();
  }
  return size * per_byte + 2;
}

HeaderEncodeOptions HeaderEncoder::options() const {
  const Settings& settings = state_in(state_).settings;
  return {.charset = std::string_view(settings.charset.data(), settings.charset_size),
          .start = settings.start,
          .line_end = settings.lf ? LineEnd::lf : LineEnd::crlf};
}

void HeaderEncoder::reset() {
  State& s = state_in(state_);
  s = State(s.settings);
}

Advance HeaderEncoder::feed(std::span<const char> in, std::span<char> out) {
  Cursor at(in, out);
  State& s = state_in(state_);
  while (at.can_take(HeaderEncoder::min_output)) s.step(at);
  return at.advance();
}

std::size_t HeaderEncoder::finish(std::span<char> out) {
  State& s = state_in(state_);
  char* dst = out.data();
  if (s.encoding) {
    dst = s.end_line(dst);
  } else if (s.size > 0 || s.held_crs > 0) {
    dst = s.write_held_line(dst);
  }
  return static_cast<std::size_t>(dst - out.data());
}

// One step on the byte at `at.src`, or on the run of CRs that begins there. A byte that shows
// held CRs to be data, or that the held line cannot stay as it is, is read again once what is
// held is written.
void State::step(Cursor& at) {
  const auto c = static_cast<unsigned char>(*at.src);
  if (c == '\r') {
    const auto run = at.run_of('\r');
    held_crs += run;
    at.src += run;
    return;
  }
  if (c == '\n') {
    at.dst = encoding ? end_line(at.dst) : write_held_line(at.dst);
    ++at.src;
    return;
  }
  if (!encoding) {
    const bool opens_word = c == '?' && size > 0 && line[size - 1] == '=';
    if (held_crs > 0 || !printable(c) || opens_word || size == line.size()) {
      at.dst = encode_held(at.dst);
      return;
    }
    line[size++] = static_cast<char>(c);
  } else if (held_crs > 0) {
    // CRs inside the line are data, put one a step so that a step writes a bounded amount.
    --held_crs;
    at.dst = encode(at.dst, '\r');
    return;
  } else {
    at.dst = encode(at.dst, c);
  }
  ++at.src;
}

// Calls visit(from, end) for each output line of the held line as it stays, parted by folds:
// true if they all fit.
template <class Visit>
bool State::each_fold(Visit&& visit) const {
  std::size_t room = static_cast<std::size_t>(longest_line - settings.start);
  for (std::size_t from = 0;;) {
    const std::size_t end = fold_end(from, room);
    if (end == 0) return false;
    visit(from, end);
    if (end == size) return true;
    from = end;
    room = longest_line;
  }
}

// Where the output line that begins at `from` in the held line ends, `room` characters at most:
// at the end of the line if it fits, else before the last space within `room` that a word
// follows (the space begins the next line); 0 if there is none.
std::size_t State::fold_end(std::size_t from, std::size_t room) const {
  if (size - from <= room) return size;
  for (std::size_t f = from + room; f > from; --f) {
    if (line[f] == ' ' && f + 1 < size && line[f + 1] != ' ') return f;
  }
  return 0;
}

// The held line, at its end: as it is if it can be folded, else as encoded-words.
char* State::write_held_line(char* out) {
  if (each_fold([](std::size_t, std::size_t) {})) {
    each_fold([&](std::size_t from, std::size_t end) {
      if (from > 0) out = put_line_end(out);
      out = std::copy(line.data() + from, line.data() + end, out);
    });
  } else {
    out = encode_held(out);
  }
  return end_line(out);
}

// The held line cannot stay as it is: it is written as encoded-words, and so is the rest.
char* State::encode_held(char* out) {
  for (std::size_t k = 0; k < size; ++k) {
    const auto byte = static_cast<unsigned char>(line[k]);
    out = put_unit(out, &byte, 1);
  }
  size = 0;
  encoding = true;
  return out;
}

char* State::end_line(char* out) {
  out = release_unit(out);
  if (word_end != 0) out = close_word(out);
  out = put_line_end(out);
  column = settings.start;
  size = 0;
  held_crs = 0;
  encoding = false;
  return out;
}

char* State::put_line_end(char* out) const {
  if (!settings.lf) *out++ = '\r';
  *out++ = '\n';
  return out;
}

char* State::fold(char* out) {
  out = put_line_end(out);
  *out++ = ' ';
  column = 1;
  return out;
}

char* State::close_word(char* out) {
  *out++ = '?';
  *out++ = '=';
  column += 2;
  word_end = 0;
  return out;
}

// A byte of a line written as encoded-words: UTF-8 sequences are gathered to be put whole.
char* State::encode(char* out, unsigned char c) {
  if (unit_size > 0 && continues(unit[0], unit_size, c)) {
    unit[unit_size++] = c;
    if (unit_size < sequence_length(unit[0])) return out;
    out = put_unit(out, unit.data(), unit_size);
    unit_size = 0;
    return out;
  }
  out = release_unit(out);
  const std::size_t length = settings.utf8 ? sequence_length(c) : 1;
  if (length == 1) return put_unit(out, &c, 1);
  unit[0] = c;
  unit_size = 1;
  return out;
}

// The bytes of a sequence that `c` or the line's end broke off stand as bytes of their own.
char* State::release_unit(char* out) {
  for (std::size_t k = 0; k < unit_size; ++k) out = put_unit(out, &unit[k], 1);
  unit_size = 0;
  return out;
}

// Puts a character (one byte, or a UTF-8 sequence) in the open word, or in a new word on the next
// line if it does not fit.
char* State::put_unit(char* out, const unsigned char* bytes, std::size_t count) {
  int forms = 0;
  for (std::size_t k = 0; k < count; ++k) forms += q_size(bytes[k]);
  // The word's closing "?=" must fit after the character too.
  if (word_end != 0 && column + forms + 2 > word_end) out = fold(close_word(out));
  if (word_end == 0) {
    const int prefix = static_cast<int>(settings.charset_size) + 5;
    // Only the first line can lack room for a word (of a character, at most 61): the field's
    // name takes it.
    if (column + prefix + forms + 2 > longest_line) out = fold(out);
    word_end = std::min(longest_line, column + int(longest_word));
    *out++ = '=';
    *out++ = '?';
    out = std::copy_n(settings.charset.data(), settings.charset_size, out);
    *out++ = '?';
    *out++ = 'Q';
    *out++ = '?';
    column += prefix;
  }
  for (std::size_t k = 0; k < count; ++k) out = put_q(out, bytes[k]);
  column += forms;
  return out;
}

}  // namespace qpconv
