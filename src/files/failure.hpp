#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace console {

// A file a conversion reads or writes: by name, or, with no name, the program's standard input or
// output.
using FileName = std::optional<std::string>;

// Why a conversion failed: the step that failed, the reason, and the file. Made where the failure
// happens and carried as a value from there on, so that no errno is read later, after other calls.
struct Failure {
  enum class Step { opening_input, opening_output, reading, writing };
  enum class Kind {
    system,      // a system call failed, for the reason in `error`
    is_input,    // the output is the run's input, under this name or another
    is_replies,  // the output is the file the dialogue's replies are read from
    changed,     // another file took the output's name while the conversion was written
  };

  Step step;
  Kind kind;
  int error;      // the errno of the system call that failed; 0 for the other kinds
  FileName file;  // the file's name as given

  bool operator==(const Failure&) const = default;
};

// The failures of one step on one file, as they happen.
struct Failing {
  Failure::Step step;
  const FileName& file;

  // The failure of a system call, for the reason `error`.
  Failure because(int error) const { return {step, Failure::Kind::system, error, file}; }
  // The failure of the system call just made.
  Failure of_errno() const { return because(errno); }
  Failure refused(Failure::Kind kind) const { return {step, kind, 0, file}; }
};

// A value, or the failure that kept it from being had.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : value_(std::move(failure)) {}

  explicit operator bool() const { return std::holds_alternative<T>(value_); }
  T& operator*() { return std::get<T>(value_); }
  const T& operator*() const { return std::get<T>(value_); }
  T* operator->() { return &std::get<T>(value_); }
  const Failure& failure() const { return std::get<Failure>(value_); }

 private:
  std::variant<T, Failure> value_;
};

}  // namespace console
