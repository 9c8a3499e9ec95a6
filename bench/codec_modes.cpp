// Times the codec in memory in each of its modes against the default, on the plain path and the
// fastest, as the console feeds it (64 KiB reads into a 256 KiB output), and gives the size of each
// encoding.
//
//   codec_modes FILE [ROUNDS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "codec/decoder.hpp"
#include "codec/encoder.hpp"

namespace {

constexpr std::size_t read_size = 64 * 1024, write_size = 256 * 1024;

// Feeds `input` through `codec` and returns how many bytes it wrote; `keep` gets them if given.
template <class Codec>
std::size_t run(Codec codec, std::string_view input, std::string* keep = nullptr) {
  static std::vector<char> out(write_size);
  std::size_t written = 0;
  for (std::size_t at = 0; at < input.size(); at += read_size) {
    auto piece = input.substr(at, read_size);
    while (!piece.empty()) {
      const auto step = codec.feed(std::span(piece.data(), piece.size()), out);
      if (keep) keep->append(out.data(), step.written);
      written += step.written;
      piece.remove_prefix(step.read);
    }
  }
  const auto last = codec.finish(out);
  if (keep) keep->append(out.data(), last);
  return written + last;
}

// The best time of `rounds` runs, in milliseconds.
template <class Make>
double best_ms(Make make, std::string_view input, int rounds) {
  double best = 1e30;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    run(make(), input);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

struct Counter final : codec::FaultSink {
  void fault(std::uint64_t, codec::Fault) override { ++faults; }
  std::uint64_t faults = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: codec_modes FILE [ROUNDS]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;

  struct EncodeMode {
    const char* name;
    codec::EncoderOptions options;
  };
  std::vector<EncodeMode> encode_modes(8);
  encode_modes[0].name = "default";
  encode_modes[1] = {"--binary", {}};
  encode_modes[1].options.binary = true;
  encode_modes[2] = {"--compact", {}};
  encode_modes[2].options.compact = true;
  encode_modes[3] = {"--compact --binary", {}};
  encode_modes[3].options.compact = encode_modes[3].options.binary = true;
  encode_modes[4] = {"--width=40", {}};
  encode_modes[4].options.width = 40;
  encode_modes[5] = {"--width=4", {}};
  encode_modes[5].options.width = 4;
  encode_modes[6] = {"--lf", {}};
  encode_modes[6].options.line_end = codec::LineEnd::lf;
  encode_modes[7] = {"--escape='!\"#$@[\\]^`{|}~'", {}};
  for (const char c : std::string_view("!\"#$@[\\]^`{|}~")) encode_modes[7].options.escaped.add(c);

  const auto fastest = codec::fastest_path();
  std::printf("%zu bytes; best of %d rounds; paths: plain, %s\n\n", text.size(), rounds,
              codec::name(fastest));
  std::printf("| encode mode | size (bytes) | plain (ms) | x default | %s (ms) | x default |\n",
              codec::name(fastest));
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  double base[2] = {0, 0};
  for (const auto& mode : encode_modes) {
    double ms[2];
    int k = 0;
    for (const auto path : {codec::Path::plain, fastest}) {
      ms[k++] = best_ms([&] { return codec::Encoder(mode.options, path); }, text, rounds);
    }
    if (&mode == &encode_modes[0]) std::copy(ms, ms + 2, base);
    std::printf("| %s | %zu | %.1f | %.2fx | %.1f | %.2fx |\n", mode.name,
                run(codec::Encoder(mode.options), text), ms[0], ms[0] / base[0], ms[1],
                ms[1] / base[1]);
  }

  std::string encoded;
  run(codec::Encoder(), text, &encoded);
  Counter counter;
  struct DecodeMode {
    const char* name;
    codec::DecoderOptions options;
  };
  std::vector<DecodeMode> decode_modes(4);
  decode_modes[0].name = "default";
  decode_modes[1] = {"--crlf", {codec::LineEnd::crlf, nullptr}};
  decode_modes[2] = {"--strict", {codec::LineEnd::lf, &counter}};
  decode_modes[3] = {"--strict --crlf", {codec::LineEnd::crlf, &counter}};
  std::printf("\nDecoding the default encoding (%zu bytes)\n\n", encoded.size());
  std::printf("| decode mode | plain (ms) | x default | %s (ms) | x default |\n",
              codec::name(fastest));
  std::printf("|---|---:|---:|---:|---:|\n");
  for (const auto& mode : decode_modes) {
    double ms[2];
    int k = 0;
    for (const auto path : {codec::Path::plain, fastest}) {
      ms[k++] = best_ms([&] { return codec::Decoder(mode.options, path); }, encoded, rounds);
    }
    if (&mode == &decode_modes[0]) std::copy(ms, ms + 2, base);
    std::printf("| %s | %.1f | %.2fx | %.1f | %.2fx |\n", mode.name, ms[0], ms[0] / base[0], ms[1],
                ms[1] / base[1]);
  }
  std::printf("\nfaults found in the default encoding: %llu\n",
              static_cast<unsigned long long>(counter.faults));
  return 0;
}
