// The C interface over the same codecs as the C++ one: options read into the C++ options and
// checked, every exception turned into a status.

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "codec/decoder.hpp"
#include "codec/encoder.hpp"
#include "codec/library.hpp"
#include "qpconv.h"
#include "qpconv/version.hpp"

namespace {

using qpconv::detail::options_fault;

// FaultCall::fault casts one enum to the other, so their values must agree; a kind added to Fault
// needs its line here too.
static_assert(static_cast<int>(qpconv::Fault::bad_escape) == QPCONV_BAD_ESCAPE &&
              static_cast<int>(qpconv::Fault::lowercase_hex) == QPCONV_LOWERCASE_HEX &&
              static_cast<int>(qpconv::Fault::bad_byte) == QPCONV_BAD_BYTE &&
              static_cast<int>(qpconv::Fault::trailing_blank) == QPCONV_TRAILING_BLANK &&
              static_cast<int>(qpconv::Fault::long_line) == QPCONV_LONG_LINE);

// Serves both options structs. One word that is not null makes the whole options invalid, rather
// than being ignored.
template <class Options>
bool reserved_zero(const Options& options) {
  return std::all_of(std::begin(options.reserved), std::end(options.reserved),
                     [](const void* word) { return word == nullptr; });
}

// A C program may store any int in the enum, which C++ may not read as the enum.
std::optional<qpconv::LineEnd> line_end_of(const qpconv_line_end& field) {
  int value = 0;
  // The copy takes the field's bytes as an int, so the enum must be exactly as large as one.
  static_assert(sizeof value == sizeof field);
  std::memcpy(&value, &field, sizeof value);
  if (value == QPCONV_CRLF) return qpconv::LineEnd::crlf;
  if (value == QPCONV_LF) return qpconv::LineEnd::lf;
  return std::nullopt;
}

// The C++ options of `given` (the defaults for NULL), or nothing where they are out of range.
std::optional<qpconv::EncodeOptions> options_of(const qpconv_encode_options* given) {
  if (given == nullptr) return qpconv::EncodeOptions{};
  const auto line_end = line_end_of(given->line_end);
  // Settled before the C++ options are built, so that their line end is one of the two
  // enumerators.
  if (!line_end || !reserved_zero(*given)) return std::nullopt;
  qpconv::EncodeOptions options{.binary = given->binary != 0,
                                .compact = given->compact != 0,
                                .width = given->width,
                                .line_end = *line_end,
                                .utf8 = given->utf8 != 0};
  // NULL and an empty string both add nothing. The bounds refuse blanks, controls and bytes past
  // '~' whether char is signed or not: byte 0xE9 is -23, below '!' (33), or 233, above '~' (126).
  for (const char* c = given->escape; c != nullptr && *c != '\0'; ++c) {
    if (*c < '!' || *c > '~') return std::nullopt;
    options.escaped.add(*c);
  }
  // The width is what is left to check here. The fault's text is dropped, as a C caller learns
  // only the status.
  if (options_fault(options)) return std::nullopt;
  return options;
}

// The strict decoder's faults, told to the caller's function.
class FaultCall final : public qpconv::FaultSink {
 public:
  FaultCall(void (*call)(void*, uint64_t, qpconv_fault), void* context)
      : call_(call), context_(context) {}
  void fault(std::uint64_t offset, qpconv::Fault kind) override {
    call_(context_, offset, static_cast<qpconv_fault>(kind));
  }

 private:
  void (*call_)(void*, uint64_t, qpconv_fault);
  void* context_;
};

// A decoder's options and the FaultCall they make, kept together: the decoder's options point to
// `faults` where strict.
struct DecodeSetting {
  qpconv::DecodeOptions options;
  // The null function is never called: options_of() points the codec here only where on_fault is
  // given.
  FaultCall faults{nullptr, nullptr};
};

// Leaves options.faults unset even for a strict decoder, since the setting is still to be copied
// to its final place and a pointer into it would go stale. The line end and the reserved words,
// all that options_fault() checks for decoding, are checked here.
std::optional<DecodeSetting> setting_of(const qpconv_decode_options* given) {
  if (given == nullptr) return DecodeSetting{};
  const auto line_end = line_end_of(given->line_end);
  if (!line_end || !reserved_zero(*given)) return std::nullopt;
  return DecodeSetting{{.line_end = *line_end, .end_last_line = given->end_last_line != 0},
                       FaultCall(given->on_fault, given->context)};
}

// Points the options at `setting.faults` where the caller asked for a strict decoder.
qpconv::DecodeOptions options_of(DecodeSetting& setting, const qpconv_decode_options* given) {
  // The result may point into `setting`, which must therefore stay in place as long as a codec
  // made from it is used.
  qpconv::DecodeOptions options = setting.options;
  if (given != nullptr && given->on_fault != nullptr) options.faults = &setting.faults;
  return options;
}

// *out_len is the room of `out` on entry and the bytes written on return, or 0 with QPCONV_E_ROOM
// where the output does not fit.
template <class Codec>
int one_shot(Codec& codec, const char* in, size_t n, char* out, size_t* out_len) {
  const auto written = qpconv::detail::convert_into(codec, {in, n}, {out, *out_len});
  *out_len = written.value_or(0);
  return written ? QPCONV_OK : QPCONV_E_ROOM;
}

// The status is success even if the codec took less than `n`, so the caller must go by *read and
// feed the rest again.
template <class Codec>
int feed(Codec& codec, const char* in, size_t n, size_t* read, char* out, size_t room,
         size_t* written) {
  const auto step = codec.feed({in, n}, {out, room});
  *read = step.read;
  *written = step.written;
  return QPCONV_OK;
}

// Both codecs need the same room to finish, so that a caller knows one number.
static_assert(qpconv::Encoder::min_output <= QPCONV_MIN_ROOM &&
              qpconv::Decoder::min_output <= QPCONV_MIN_ROOM);

template <class Codec>
int finish(Codec& codec, char* out, size_t room, size_t* written) {
  *written = 0;
  // Refused before the codec is touched, so the caller can finish again with more room.
  if (room < QPCONV_MIN_ROOM) return QPCONV_E_ROOM;
  *written = codec.finish({out, room});
  return QPCONV_OK;
}

// A caller may pass NULL for a status it does not want.
void set(int* status, int value) {
  if (status != nullptr) *status = value;
}

}  // namespace

struct qpconv_encoder {
  qpconv::detail::Encoder codec;
};

struct qpconv_skip_plan {
  qpconv::SkipPlan plan;
};

struct qpconv_decoder {
  explicit qpconv_decoder(DecodeSetting given, const qpconv_decode_options* options)
      : setting(given), codec(options_of(setting, options), qpconv::decoder_path()) {}
  // A member by member copy would leave the new codec telling its faults to the other handle's
  // setting; qpconv_decoder_copy() redirects them instead.
  qpconv_decoder(const qpconv_decoder&) = delete;
  qpconv_decoder& operator=(const qpconv_decoder&) = delete;

  // Declared before the codec, as members are built in this order and the codec's options may
  // point to `setting.faults`.
  DecodeSetting setting;
  qpconv::detail::Decoder codec;
};

extern "C" {

// Overwrites every field, so it comes before the caller's own settings. Clearing also nulls the
// reserved words, which options_of() insists on.
void qpconv_encode_options_init(qpconv_encode_options* options) {
  *options = {};
  options->width = qpconv::max_width;
  options->line_end = QPCONV_CRLF;
}

void qpconv_decode_options_init(qpconv_decode_options* options) {
  *options = {};
  options->line_end = QPCONV_LF;
  options->end_last_line = 1;
}

// 0 means bad options and nothing else: even n = 0 leaves room for the finish, 3 bytes with CR LF.
// For n = 100, width 76, CR LF and no utf8, it is 300 + 3 * (200 / 50 + 1) = 315.
size_t qpconv_encoded_max_length(size_t n, const qpconv_encode_options* options) {
  const auto checked = options_of(options);
  return checked ? qpconv::detail::encoded_max(n, *checked) : 0;
}

// As above, 0 is left for bad options: n = 10 gives 11 with LF and 22 with CR LF.
size_t qpconv_decoded_max_length(size_t n, const qpconv_decode_options* options) {
  const auto setting = setting_of(options);
  return setting ? qpconv::detail::decoded_max(n, setting->options) : 0;
}

int qpconv_encode(const char* in, size_t n, char* out, size_t* out_len,
                  const qpconv_encode_options* options) {
  const auto checked = options_of(options);
  if (!checked) {
    *out_len = 0;
    return QPCONV_E_OPTIONS;
  }
  // The encoder's tables are allocated when its options are not among the last few sets used, and
  // no exception may leave a C function.
  try {
    qpconv::detail::Encoder encoder(*checked, qpconv::encoder_path());
    return one_shot(encoder, in, n, out, out_len);
  } catch (const std::bad_alloc&) {
    *out_len = 0;
    return QPCONV_E_MEMORY;
  }
}

int qpconv_decode(const char* in, size_t n, char* out, size_t* out_len,
                  const qpconv_decode_options* options) {
  // Not const, as the decoder may be pointed at its faults, and declared first so that it outlives
  // the decoder.
  auto setting = setting_of(options);
  if (!setting) {
    *out_len = 0;
    return QPCONV_E_OPTIONS;
  }
  qpconv::detail::Decoder decoder(options_of(*setting, options), qpconv::decoder_path());
  return one_shot(decoder, in, n, out, out_len);
}

qpconv_encoder* qpconv_encoder_new(const qpconv_encode_options* options, int* status) {
  const auto checked = options_of(options);
  if (!checked) {
    set(status, QPCONV_E_OPTIONS);
    return nullptr;
  }
  try {
    auto* encoder = new qpconv_encoder{{*checked, qpconv::encoder_path()}};
    set(status, QPCONV_OK);
    return encoder;
  } catch (const std::bad_alloc&) {
    set(status, QPCONV_E_MEMORY);
    return nullptr;
  }
}

int qpconv_encoder_feed(qpconv_encoder* e, const char* in, size_t n, size_t* read, char* out,
                        size_t room, size_t* written) {
  return feed(e->codec, in, n, read, out, room, written);
}

int qpconv_encoder_finish(qpconv_encoder* e, char* out, size_t room, size_t* written) {
  return finish(e->codec, out, room, written);
}

void qpconv_encoder_reset(qpconv_encoder* e) { e->codec.reset(); }

void qpconv_encoder_skip(qpconv_encoder* e, const char* in, size_t n) { e->codec.skip({in, n}); }

// `to` must be an existing encoder: its state and options are replaced, and no handle is made.
void qpconv_encoder_copy(qpconv_encoder* to, const qpconv_encoder* from) {
  if (to != from) to->codec = from->codec;
}

void qpconv_encoder_free(qpconv_encoder* e) { delete e; }

qpconv_skip_plan* qpconv_skip_plan_new(void) { return new (std::nothrow) qpconv_skip_plan{}; }

int qpconv_encoder_plan_skip(const qpconv_encoder* e, const char* in, size_t n,
                             qpconv_skip_plan* plan) {
  // The C++ call throws on this condition; here it becomes a status and `plan` keeps what it held.
  if (!e->codec.plans_skips()) return QPCONV_E_OPTIONS;
  // The encoder itself does not move on until qpconv_encoder_skip_planned() is given the plan,
  // which can be filled again afterwards.
  plan->plan = e->codec.plan_skip({in, n});
  return QPCONV_OK;
}

void qpconv_encoder_skip_planned(qpconv_encoder* e, const qpconv_skip_plan* plan) {
  e->codec.skip(plan->plan);
}

void qpconv_skip_plan_free(qpconv_skip_plan* plan) { delete plan; }

qpconv_decoder* qpconv_decoder_new(const qpconv_decode_options* options, int* status) {
  const auto setting = setting_of(options);
  if (!setting) {
    set(status, QPCONV_E_OPTIONS);
    return nullptr;
  }
  // The handle copies the setting and points its codec at that copy, so `options` may go after
  // this call, but the caller's context must last as long as faults are told to it.
  auto* decoder = new (std::nothrow) qpconv_decoder(*setting, options);
  set(status, decoder != nullptr ? QPCONV_OK : QPCONV_E_MEMORY);
  return decoder;
}

int qpconv_decoder_feed(qpconv_decoder* d, const char* in, size_t n, size_t* read, char* out,
                        size_t room, size_t* written) {
  return feed(d->codec, in, n, read, out, room, written);
}

int qpconv_decoder_finish(qpconv_decoder* d, char* out, size_t room, size_t* written) {
  return finish(d->codec, out, room, written);
}

void qpconv_decoder_reset(qpconv_decoder* d) { d->codec.reset(); }

void qpconv_decoder_skip(qpconv_decoder* d, const char* in, size_t n) { d->codec.skip({in, n}); }

void qpconv_decoder_copy(qpconv_decoder* to, const qpconv_decoder* from) {
  if (to == from) return;
  to->setting = from->setting;
  // Until the next step the copied codec still points to the faults of `from`, which would dangle
  // once that handle is freed.
  to->codec = from->codec;
  // Its faults go to its own call, which tells them as the one of `from` does.
  if (from->codec.options().faults != nullptr) to->codec.tell_faults_to(&to->setting.faults);
}

void qpconv_decoder_free(qpconv_decoder* d) { delete d; }

const char* qpconv_kernel(int decoding) {
  return qpconv::name(decoding != 0 ? qpconv::decoder_path() : qpconv::encoder_path());
}

const char* qpconv_version(void) { return qpconv::version(); }

// The texts are literals, which the caller must not free; a value that is no status gets a text
// too, never NULL.
const char* qpconv_strerror(int status) {
  switch (status) {
    case QPCONV_OK:
      return "success";
    case QPCONV_E_OPTIONS:
      return "option out of range";
    case QPCONV_E_ROOM:
      return "output does not fit";
    case QPCONV_E_MEMORY:
      return "out of memory";
  }
  return "unknown status";
}

}  // extern "C"
