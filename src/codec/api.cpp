// The C++ interface: the handles of the codecs, their options checked, the one-shot calls and
// the largest outputs.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "codec/decoder.hpp"
#include "codec/encoder.hpp"
#include "codec/library.hpp"
#include "qpconv/version.hpp"

namespace qpconv {
namespace detail {

std::optional<std::string> options_fault(const EncodeOptions& options) {
  if (options.reserved != Reserved{}) return "a reserved word of the options is set";
  if (options.width < min_width || options.width > max_width) {
    return "width " + std::to_string(options.width) + " is not from " + std::to_string(min_width) +
           " to " + std::to_string(max_width);
  }
  if (options.line_end != LineEnd::crlf && options.line_end != LineEnd::lf) {
    return "line end " + std::to_string(static_cast<int>(options.line_end)) + " is none";
  }
  return std::nullopt;
}

std::optional<std::string> options_fault(const DecodeOptions& options) {
  if (options.reserved != Reserved{}) return "a reserved word of the options is set";
  if (options.line_end != LineEnd::crlf && options.line_end != LineEnd::lf) {
    return "line end " + std::to_string(static_cast<int>(options.line_end)) + " is none";
  }
  return std::nullopt;
}

std::size_t encoded_max(std::size_t size, const EncodeOptions& options) {
  // Every byte of input gives at most 3 bytes (an escape; the line end of an LF is at most 2), and
  // a soft line break follows at least `per_break` of them, the bytes whose forms bring a line to
  // width - 3 characters, all escapes at most. The finish writes a line end or a soft line break.
  const std::size_t soft_break = options.line_end == LineEnd::crlf ? 3 : 2;
  const int per_break = (options.width - 3 + 2) / 3;
  // Two soft line breaks follow at least this many bytes. Keeping UTF-8 whole, a line that breaks
  // before a sequence of n bytes holds per_break - (n - 1) at least, and the next line those n:
  // per_break + 1 bytes for the two, or, the next line broken before a sequence too, two lines
  // of per_break - 3 bytes each.
  const int per_two_breaks =
      options.utf8 ? std::max(2 * per_break - 6, per_break + 1) : 2 * per_break;
  if (size > (std::numeric_limits<std::size_t>::max() - soft_break) / 6) {
    return std::numeric_limits<std::size_t>::max();
  }
  return 3 * size + soft_break * (2 * size / static_cast<std::size_t>(per_two_breaks) + 1);
}

std::size_t decoded_max(std::size_t size, const DecodeOptions& options) {
  // Every byte of input gives at most one byte, but an LF written CR LF, and the finish a line end.
  if (options.line_end == LineEnd::lf)
    return size == std::numeric_limits<std::size_t>::max() ? size : size + 1;
  if (size > (std::numeric_limits<std::size_t>::max() - 2) / 2) {
    return std::numeric_limits<std::size_t>::max();
  }
  return 2 * size + 2;
}

std::shared_ptr<const Encoder::Tables> Encoder::tables_for(const EncodeOptions& options) {
  // The tables of the last few sets of options asked for, the most recent first: the encoders of
  // a run's workers, or of one-shot calls one after another, find theirs here.
  static std::mutex guard;
  static std::array<std::shared_ptr<const Tables>, 8> recent;
  const std::lock_guard lock(guard);
  auto found = std::find_if(recent.begin(), recent.end(), [&](const auto& tables) {
    return tables != nullptr && tables->options == options;
  });
  if (found == recent.end()) {
    found = recent.end() - 1;
    *found = std::make_shared<const Tables>(options);
  }
  std::rotate(recent.begin(), found, found + 1);
  return recent.front();
}

}  // namespace detail

namespace {

template <class Options>
const Options& checked(const Options& options) {
  if (auto fault = detail::options_fault(options)) throw OptionsError(*fault);
  return options;
}

// All of `text` through `codec`, into a string grown as the output needs.
template <class Codec>
std::string whole_text(Codec& codec, std::string_view text) {
  std::span<const char> in(text.data(), text.size());
  std::string out;
  std::size_t used = 0;
  for (;;) {
    // Room for the rest half as long again as it is, and for a step.
    const std::size_t room = in.size() + in.size() / 2 + Codec::min_output;
    out.resize(std::max(out.size(), used + room));
    if (in.empty()) break;
    const auto step = codec.feed(in, std::span(out).subspan(used));
    in = in.subspan(step.read);
    used += step.written;
  }
  used += codec.finish(std::span(out).subspan(used));
  out.resize(used);
  return out;
}

// A handle's copy assignment: the state copied into the core it has, which the engine assigns for
// every block without allocating; a moved-from handle gets a core of its own.
template <class Core>
void assign_core(std::unique_ptr<Core>& to, const std::unique_ptr<Core>& from) {
  if (to == from) return;
  if (to == nullptr) {
    to = std::make_unique<Core>(*from);
  } else {
    *to = *from;
  }
}

}  // namespace

OptionsError::OptionsError(const std::string& what) : std::invalid_argument(what) {}
OptionsError::~OptionsError() = default;

Encoder::Encoder(Path path) : Encoder(EncodeOptions{}, path) {}
Encoder::Encoder(const EncodeOptions& options, Path path)
    : core_(std::make_unique<detail::Encoder>(checked(options), path)) {}
Encoder::Encoder(const Encoder& other) : core_(std::make_unique<detail::Encoder>(*other.core_)) {}
Encoder::Encoder(Encoder&& other) noexcept = default;
Encoder& Encoder::operator=(const Encoder& other) {
  assign_core(core_, other.core_);
  return *this;
}
Encoder& Encoder::operator=(Encoder&& other) noexcept = default;
Encoder::~Encoder() = default;

Path Encoder::path() const { return core_->path(); }
const EncodeOptions& Encoder::options() const { return core_->options(); }
bool Encoder::converts_lines_apart() const { return core_->converts_lines_apart(); }
Advance Encoder::feed(std::span<const char> in, std::span<char> out) {
  return core_->feed(in, out);
}
std::size_t Encoder::finish(std::span<char> out) { return core_->finish(out); }
void Encoder::reset() { core_->reset(); }
void Encoder::skip(std::span<const char> in) { core_->skip(in); }
bool Encoder::plans_skips() const { return core_->plans_skips(); }
SkipPlan Encoder::plan_skip(std::span<const char> in) const {
  if (!plans_skips()) throw std::logic_error("qpconv: a skip with utf8 is not planned apart");
  return core_->plan_skip(in);
}
void Encoder::skip(const SkipPlan& plan) { core_->skip(plan); }

std::size_t encoded_max_length(std::size_t size, const EncodeOptions& options) {
  return detail::encoded_max(size, checked(options));
}

std::string encode(std::string_view text, const EncodeOptions& options) {
  detail::Encoder encoder(checked(options), encoder_path());
  return whole_text(encoder, text);
}

Decoder::Decoder(Path path) : Decoder(DecodeOptions{}, path) {}
Decoder::Decoder(const DecodeOptions& options, Path path)
    : core_(std::make_unique<detail::Decoder>(checked(options), path)) {}
Decoder::Decoder(const Decoder& other) : core_(std::make_unique<detail::Decoder>(*other.core_)) {}
Decoder::Decoder(Decoder&& other) noexcept = default;
Decoder& Decoder::operator=(const Decoder& other) {
  assign_core(core_, other.core_);
  return *this;
}
Decoder& Decoder::operator=(Decoder&& other) noexcept = default;
Decoder::~Decoder() = default;

Path Decoder::path() const { return core_->path(); }
const DecodeOptions& Decoder::options() const { return core_->options(); }
Advance Decoder::feed(std::span<const char> in, std::span<char> out) {
  return core_->feed(in, out);
}
std::size_t Decoder::finish(std::span<char> out) { return core_->finish(out); }
void Decoder::reset() { core_->reset(); }
void Decoder::skip(std::span<const char> in) { core_->skip(in); }

std::size_t decoded_max_length(std::size_t size, const DecodeOptions& options) {
  return detail::decoded_max(size, checked(options));
}

std::string decode(std::string_view text, const DecodeOptions& options) {
  detail::Decoder decoder(checked(options), decoder_path());
  return whole_text(decoder, text);
}

const char* version() { return QPCONV_VERSION_TEXT; }

}  // namespace qpconv
