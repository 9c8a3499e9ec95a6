// The decoder's pass: the state that feeding a stretch of input leaves, found from its last bytes.
// What a decoder holds is all about the end of the line being read: a '=' or a '=' and a digit
// just read, and the white space read since the last other byte. So the pass looks back from the
// end only over the white space that ends the stretch and at the two bytes before it; an LF among
// them, or any other byte, ends all that was held before.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/decoder.hpp"
#include "codec/hex.hpp"
#include "codec/white_space.hpp"
#include "codec/words.hpp"

namespace qpconv::detail {

void Decoder::skip(std::span<const char> in) {
  if (in.empty()) return;
  const char* const begin = in.data();
  const char* const end = begin + in.size();
  if (options_.faults != nullptr) {
    // The faults of what is passed over are not told; the search still goes over it, so that it
    // goes on from there as it would.
    struct Untold final : FaultSink {
      void fault(std::uint64_t, Fault) override {}
    } untold;
    fault_finder.take(untold, begin, end);
  }
  // A release under way is over once the byte that began it, the first of `in`, is read again.
  if (released > 0) state.runs = released = 0;
  State s = state;
  // The last run of white space apart, as most white space is one run.
  const char* const last_run = is_white_space(static_cast<unsigned char>(end[-1]))
                                   ? words::run_start(begin, end, end[-1])
                                   : end;
  const char* const blanks = white_space_start(begin, last_run);
  if (blanks != begin) {
    const auto last = static_cast<unsigned char>(blanks[-1]);
    if (last == '\n') {
      s = State{};
    } else {
      // The last byte other than white space ends whatever was held before it (written out, or
      // an escape it completes), and is itself held if it is a '=' or a digit just after one.
      const bool after_equals =
          blanks - 1 != begin ? blanks[-2] == '=' : s.escape == Escape::equals && s.runs == 0;
      s.escape = last == '='                    ? Escape::equals
                 : is_hex(last) && after_equals ? Escape::digit
                                                : Escape::none;
      s.high = static_cast<char>(last);
      s.runs = 0;
      s.line_open = true;
    }
  }
  if (blanks != end) pass_white_space(s, blanks, last_run, end);
  state = s;
}

// Holds the white space `from` to `to`, its last run from `last_run`, after what `s` holds, as
// feeding it would: a digit held is data, and so is all that is held each time the hold overflows,
// and a new run begins it anew.
void Decoder::pass_white_space(State& s, const char* from, const char* last_run, const char* to) {
  if (s.escape == Escape::digit) s.escape = Escape::none;
  const bool merged = s.runs > 0 && held_runs[s.runs - 1].byte == *from;
  std::uint64_t runs = from == last_run ? 1 : runs_in(from, last_run) + 1;
  const std::uint64_t total = s.runs + runs - (merged ? 1 : 0);
  const bool overflows = total > white_space_runs;
  if (overflows) s.escape = Escape::none;
  const auto held =
      static_cast<std::size_t>(overflows ? (total - 1) % white_space_runs + 1 : total);
  // The last `held` runs, from the end; after an overflow all lie in the white space, as the hold
  // begins anew with a run that it does not go on.
  std::size_t k = held;
  for (const char* run_end = to; k > 0 && run_end != from; --runs) {
    const char byte = run_end[-1];
    const char* const start = run_end == to ? last_run
                              : runs == 1   ? from
                                            : words::run_start(from, run_end, byte);
    const auto count = static_cast<std::uint64_t>(run_end - start);
    --k;
    if (start == from && merged) {
      held_runs[k].count += count;
    } else {
      held_runs[k] = {byte, count};
    }
    run_end = start;
  }
  s.runs = held;
  s.line_open = true;
}

}  // namespace qpconv::detail
