#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "files/signals.hpp"

namespace console {

// An open file descriptor, closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  ~Descriptor();

  int get() const { return fd_; }
  int release();

 private:
  int fd_;
};

// Why a file could not be opened, read or written.
struct Failure {
  enum class Kind {
    system,      // a system call failed, for the reason in `error`
    is_input,    // the output is the run's input, under this name or another
    is_replies,  // the output is the file the dialogue's replies are read from
    changed,     // another file took the output's name while the conversion was written
  };
  Kind kind = Kind::system;
  int error = 0;  // the errno of a failed system call; 0 for the other kinds

  // The failure of the system call just made.
  static Failure of_errno() { return {Kind::system, errno}; }
};

// A value, or the failure that kept it from being had.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : value_(failure) {}

  explicit operator bool() const { return std::holds_alternative<T>(value_); }
  T& operator*() { return std::get<T>(value_); }
  T* operator->() { return &std::get<T>(value_); }
  const Failure& failure() const { return std::get<Failure>(value_); }

 private:
  std::variant<T, Failure> value_;
};

// Where the dialogue's replies are read from: from standard input, an output must not be it.
enum class RepliesFrom { nowhere, standard_input };

// The file a run reads from.
class InputFile {
 public:
  // Opens `name` for reading; fails for a directory. A name of one of the program's standard
  // streams (/dev/stdin, /dev/fd/0, ...) is read through the stream itself.
  static Result<InputFile> open(const std::string& name);
  // The program's standard input.
  static Result<InputFile> standard_input();

  // The size of a regular file; 0 for anything else, whose size is not known ahead.
  std::uint64_t size() const;

  // Reads up to into.size() bytes: 0 at the end of the file, nothing on a read error (errno says
  // why).
  std::optional<std::size_t> read(std::span<char> into);

  // Whether read_at() may read it: a regular file opened by name. (Standard input's position is
  // shared with whoever started the program, and only read() moves it on.)
  bool reads_at_offsets() const { return by_name_ && S_ISREG(identity_.st_mode); }
  // Reads as read() does, from `offset` on, leaving the position alone: threads may read apart.
  std::optional<std::size_t> read_at(std::span<char> into, std::uint64_t offset);

  // Whether `other` describes this very file, under whatever name it was reached.
  bool is(const struct stat& other) const;

 private:
  InputFile(Descriptor fd, const struct stat& identity) : fd_(std::move(fd)), identity_(identity) {}

  Descriptor fd_;
  struct stat identity_;
  bool by_name_ = false;
};

// Where an output goes: its folder, held open, and its name there. The name given is resolved
// into it once, its symbolic links followed, so that every later step acts on the file checked,
// whatever is done to the links meanwhile.
struct Target {
  Descriptor folder;
  std::string name;
  // Whether the name is a link of /proc to an open file (/proc/self/fd/3), which only the system
  // can follow.
  bool of_proc = false;
};

// A file being written in an output's folder, to be put in its place only when it is complete, so
// that the output is never left half-written: removed if it is given up, and if a signal ends the
// program before then.
class Replacement {
 public:
  // Creates the file in `target`'s folder, with the permissions (and, where the process may set
  // them, the owner and group) of `replaced`, the file now under the target's name, or for a new
  // file the usual ones.
  static Result<std::unique_ptr<Replacement>> create(Target target, const struct stat* replaced);
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement();

  int fd() const { return fd_.get(); }

  // Puts what the file holds in the target's place: renamed over the target, if the target is
  // still the file found at the start (or still absent); copied into `replaced_fd`, the target
  // opened for writing (-1 for a new file), where renaming would part the file from its other hard
  // links or the folder is sticky and the file another user's. The file is closed and removed in
  // every case; nothing, or why it could not be put in place.
  std::optional<Failure> put_in_place(int replaced_fd);

 private:
  Replacement(Target target, const struct stat* replaced);
  std::optional<Failure> make_file();
  std::optional<Failure> rename_over_target();
  std::optional<Failure> copy_into(int replaced_fd) const;
  void remove();

  Target target_;
  // The file found under the target's name at the start; none for a new file.
  std::optional<struct stat> replaced_;
  Descriptor fd_;
  // The file's name in the target's folder; empty once it is gone.
  std::string name_;
  // While the file is there, from just before it is made: signals remove it.
  std::optional<FileRemoval> removal_;
};

// The file a run writes to.
class OutputFile {
 public:
  // Opens `name` for writing. A regular file, new or not, is written to a replacement beside it,
  // put in its place when close() succeeds, so that the file named holds what it held before
  // until then; a symbolic link stays a link to the file replaced, or made. Written in place are
  // devices and FIFOs, and, emptied first, a file in a folder where no file can be created and one
  // reached through /proc's links to open files (/dev/fd/3). Fails,
  // leaving everything as it was, when the output is the run's input or, with `replies` on
  // standard input, the file the replies are read from: emptying it would lose the very bytes to
  // be read. The program's own standard output and error, under whatever name, are written
  // through them and not emptied, so that the conversion follows what was written there before.
  static Result<OutputFile> open(const std::string& name, const InputFile& input,
                                 RepliesFrom replies);
  // The program's standard output, checked as a file opened by name is.
  static Result<OutputFile> standard_output(const InputFile& input, RepliesFrom replies);

  bool is_terminal() const;

  // Writes all of `bytes`; false on a write error (errno says why).
  bool write_all(std::span<const char> bytes);

  // Closes the file, putting a replacement in place; false if what was written may not be stored.
  bool close();

  // Why close() failed.
  Failure failure() const { return failure_; }

 private:
  // The program's standard stream `fd`, written through a descriptor of its own.
  static Result<OutputFile> stream(int fd, const InputFile& input, RepliesFrom replies);

  explicit OutputFile(Descriptor fd) : fd_(std::move(fd)) {}
  OutputFile(Descriptor replaced, std::unique_ptr<Replacement> replacement)
      : fd_(std::move(replaced)), replacement_(std::move(replacement)) {}

  int fd() const { return replacement_ ? replacement_->fd() : fd_.get(); }

  // The file written, or with a replacement the file it replaces (-1 for a new one).
  Descriptor fd_;
  std::unique_ptr<Replacement> replacement_;
  Failure failure_;
};

// Reads into `into` through `read_some`, which behaves as read(2) does, retrying a call
// interrupted before reading anything (EINTR): the bytes read (0 at the end), nothing on an error.
template <class ReadSome>
std::optional<std::size_t> read_retrying(std::span<char> into, ReadSome read_some) {
  for (;;) {
    const auto got = read_some(into);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::nullopt;
  }
}

// Writes all of `bytes` through `write_some`, which behaves as write(2) does: a short write and a
// call interrupted before writing anything (EINTR) are retried until every byte is out.
template <class WriteSome>
bool write_fully(std::span<const char> bytes, WriteSome write_some) {
  while (!bytes.empty()) {
    const auto written = write_some(bytes);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;  // an error, or a file that takes no more
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace console
