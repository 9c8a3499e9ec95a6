// Times the encoder's pass (skip), and its plans block by block (the work that the workers share
// where the blocks end inside a line), against encoding, in memory, on every path this processor
// runs: each file fed in blocks of 512 KiB (a worker's block on the default workers), the three
// taking turns round after round, each keeping its best time.
//
//   encoder_pass [--binary] [--rounds=N] FILE...

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "qpconv/encoder.hpp"

namespace {

constexpr std::size_t block = 512 * 1024;

template <class Work>
double ms_taken(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

// All of `input` encoded a block at a time into `out`, which holds a block's encoding.
std::size_t encode(qpconv::Encoder encoder, std::string_view input, std::vector<char>& out) {
  std::size_t written = 0;
  for (std::size_t at = 0; at < input.size(); at += block) {
    auto piece = input.substr(at, block);
    while (!piece.empty()) {
      const auto step = encoder.feed(piece, out);
      written += step.written;
      piece.remove_prefix(step.read);
    }
  }
  return written + encoder.finish(out);
}

// The pass over all of `input`, a block at a time (by the plan of each block's pass, where
// `planned`), and what the encoder then finishes with.
std::size_t pass(qpconv::Encoder encoder, std::string_view input, std::vector<char>& out,
                 bool planned) {
  for (std::size_t at = 0; at < input.size(); at += block) {
    const auto piece = input.substr(at, block);
    if (planned) {
      encoder.skip(encoder.plan_skip(piece));
    } else {
      encoder.skip(piece);
    }
  }
  return encoder.finish(out);
}

}  // namespace

int main(int argc, char** argv) {
  qpconv::EncodeOptions options;
  int rounds = 7;
  std::vector<std::string> files;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--binary") {
      options.binary = true;
    } else if (arg.starts_with("--rounds=")) {
      rounds = std::atoi(argv[k] + 9);
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: encoder_pass [--binary] [--rounds=N] FILE...\n");
    return 2;
  }
  std::vector<qpconv::Path> paths;
  for (const auto path : qpconv::every_path) {
    if (qpconv::runs_here(path)) paths.push_back(path);
  }
  std::vector<char> out(qpconv::encoded_max_length(block, options) + 64);
  std::printf(
      "| input | path | encode (ms) | skip (ms) | x faster | plans (ms) |\n"
      "|---|---|---:|---:|---:|---:|\n");
  for (const auto& name : files) {
    std::ifstream file(name, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    std::vector<double> encoding(paths.size(), 1e30), skipping(paths.size(), 1e30),
        planning(paths.size(), 1e30);
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t k = 0; k < paths.size(); ++k) {
        const qpconv::Encoder encoder(options, paths[k]);
        encoding[k] = std::min(encoding[k], ms_taken([&] { encode(encoder, text, out); }));
        skipping[k] = std::min(skipping[k], ms_taken([&] { pass(encoder, text, out, false); }));
        planning[k] = std::min(planning[k], ms_taken([&] { pass(encoder, text, out, true); }));
      }
    }
    for (std::size_t k = 0; k < paths.size(); ++k) {
      std::printf("| %s | %s | %.1f | %.1f | %.1fx | %.1f |\n", name.c_str(),
                  qpconv::name(paths[k]), encoding[k], skipping[k], encoding[k] / skipping[k],
                  planning[k]);
    }
  }
  return 0;
}
