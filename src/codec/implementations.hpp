#pragma once

// Inside the codecs: the table of implementations, a row for each path this build has.

#include "codec/cursor.hpp"
#include "codec/path.hpp"
#include "codec/simd/kernels.hpp"

namespace codec {

struct Implementation {
  Path path;
  // Whether this processor has every instruction the kernels use.
  bool (*runs_here)();
  // Null on the plain path, which has no kernels.
  simd::EncodeKernel* encode;
  simd::DecodeKernel* decode;
};

// The row of `path`, which must be runnable.
const Implementation& implementation(Path path);

// Runs `kernel` from where `at` has got to, and moves `at` on to where it stopped.
template <class Kernel, class... State>
void run_kernel(Kernel* kernel, Cursor& at, State&... state) {
  simd::Stream stream{at.src, at.src_end, at.dst, at.dst_end};
  kernel(stream, state...);
  at.src = stream.src;
  at.dst = stream.dst;
}

}  // namespace codec
