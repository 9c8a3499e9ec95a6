// Times the codec in memory in each of its modes against the default, on the plain path and the
// fastest, as the console feeds it (64 KiB reads into a 256 KiB output), and gives the size of each
// encoding. The modes take turns round after round, each keeping its best time, so that the
// machine's drift from one moment to the next touches them alike.
//
//   codec_modes FILE [ROUNDS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qpconv/decoder.hpp"
#include "qpconv/encoder.hpp"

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

double ms_taken(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

struct Counter final : qpconv::FaultSink {
  void fault(std::uint64_t, qpconv::Fault) override { ++faults; }
  std::uint64_t faults = 0;
};

template <class Options>
struct Mode {
  const char* name;
  Options options;
  double best[2] = {1e30, 1e30};  // plain path, fastest path
};

// Each mode on each path, `rounds` times in turn; then the table.
template <class Codec, class Options>
void time_modes(std::vector<Mode<Options>>& modes, std::string_view input, int rounds) {
  const qpconv::Path paths[2] = {qpconv::Path::plain, Codec().path()};
  for (int round = 0; round < rounds; ++round) {
    for (auto& mode : modes) {
      for (int k = 0; k < 2; ++k) {
        const double ms = ms_taken([&] { run(Codec(mode.options, paths[k]), input); });
        mode.best[k] = std::min(mode.best[k], ms);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: codec_modes FILE [ROUNDS]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;

  std::vector<Mode<qpconv::EncodeOptions>> encode_modes(8);
  encode_modes[0].name = "default";
  encode_modes[1].name = "--binary";
  encode_modes[1].options.binary = true;
  encode_modes[2].name = "--compact";
  encode_modes[2].options.compact = true;
  encode_modes[3].name = "--compact --binary";
  encode_modes[3].options.compact = encode_modes[3].options.binary = true;
  encode_modes[4].name = "--width=40";
  encode_modes[4].options.width = 40;
  encode_modes[5].name = "--width=4";
  encode_modes[5].options.width = 4;
  encode_modes[6].name = "--lf";
  encode_modes[6].options.line_end = qpconv::LineEnd::lf;
  encode_modes[7].name = "--escape='!\"#$@[\\]^`{|}~'";
  for (const char c : std::string_view("!\"#$@[\\]^`{|}~")) encode_modes[7].options.escaped.add(c);
  // Narrower widths, where soft line breaks come every few bytes.
  for (const auto& [name, width] : {std::pair{"--width=20", 20}, std::pair{"--width=12", 12},
                                    std::pair{"--width=8", 8}, std::pair{"--width=5", 5}}) {
    encode_modes.push_back({name, {}});
    encode_modes.back().options.width = width;
  }
  // UTF-8 kept whole, which costs something only where the text has UTF-8 near soft line breaks.
  for (const auto& [name, width] : {std::pair{"--utf8", 76}, std::pair{"--utf8 --width=20", 20}}) {
    encode_modes.push_back({name, {}});
    encode_modes.back().options.utf8 = true;
    encode_modes.back().options.width = width;
  }
  encode_modes.push_back({"--utf8 --compact", {.compact = true, .utf8 = true}});
  time_modes<qpconv::Encoder>(encode_modes, text, rounds);

  std::printf("%zu bytes; best of %d rounds\n\n", text.size(), rounds);
  std::printf("| encode mode | size (bytes) | plain (ms) | x default | %s (ms) | x default |\n",
              qpconv::name(qpconv::encoder_path()));
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  for (const auto& mode : encode_modes) {
    std::printf("| %s | %zu | %.1f | %.2fx | %.1f | %.2fx |\n", mode.name,
                run(qpconv::Encoder(mode.options), text), mode.best[0],
                mode.best[0] / encode_modes[0].best[0], mode.best[1],
                mode.best[1] / encode_modes[0].best[1]);
  }

  std::string encoded;
  run(qpconv::Encoder(), text, &encoded);
  Counter counter;
  std::vector<Mode<qpconv::DecodeOptions>> decode_modes(4);
  decode_modes[0].name = "default";
  decode_modes[1] = {"--crlf", {qpconv::LineEnd::crlf, nullptr}};
  decode_modes[2] = {"--strict", {qpconv::LineEnd::lf, &counter}};
  decode_modes[3] = {"--strict --crlf", {qpconv::LineEnd::crlf, &counter}};
  time_modes<qpconv::Decoder>(decode_modes, encoded, rounds);

  std::printf("\nDecoding the default encoding (%zu bytes)\n\n", encoded.size());
  std::printf("| decode mode | plain (ms) | x default | %s (ms) | x default |\n",
              qpconv::name(qpconv::decoder_path()));
  std::printf("|---|---:|---:|---:|---:|\n");
  for (const auto& mode : decode_modes) {
    std::printf("| %s | %.1f | %.2fx | %.1f | %.2fx |\n", mode.name, mode.best[0],
                mode.best[0] / decode_modes[0].best[0], mode.best[1],
                mode.best[1] / decode_modes[0].best[1]);
  }
  std::printf("\nfaults found in the default encoding: %llu\n",
              static_cast<unsigned long long>(counter.faults));
  return counter.faults == 0 ? 0 : 1;
}
