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

namespace console {

// An open file descriptor, closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor();

  int get() const { return fd_; }
  int release();

 private:
  int fd_;
};

// The file a run reads from.
class InputFile {
 public:
  // Opens `name` for reading; fails for a directory. On a failure errno says why.
  static std::optional<InputFile> open(const std::string& name);
  // The program's standard input.
  static std::optional<InputFile> standard_input();

  // The size of a regular file; 0 for anything else, whose size is not known ahead.
  std::uint64_t size() const;

  // Reads up to into.size() bytes: 0 at the end of the file, nothing on a read error.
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

// A file being written beside an output, to be put in its place only when it is complete, so
// that the output is never left half-written: removed if it is given up, and if SIGINT, SIGTERM
// or SIGHUP ends the program before then.
class Replacement {
 public:
  // Creates the file in `target`'s folder, with the permissions (and, where the process may set
  // them, the owner and group) of `replaced`, or for a new file the usual ones; nothing if it
  // cannot be created there.
  static std::unique_ptr<Replacement> create(const std::string& target,
                                             const struct stat* replaced);
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement();

  int fd() const { return fd_.get(); }

  // Closes the file and renames it over the target; false, with the file removed and the target
  // as it was, if either fails.
  bool put_in_place();

 private:
  Replacement(Descriptor fd, std::string target, std::string path);
  void give_up();

  Descriptor fd_;
  std::string target_;
  // Where the file is while it is written, and what a signal removes; empty once it is gone.
  std::string path_;
};

// The file a run writes to.
class OutputFile {
 public:
  // Opens `name` for writing. A regular file (new, or replacing one with a single link) is written
  // beside it and takes its place when close() succeeds, so the file named holds what it held
  // before until then; a symbolic link stays a link to the file replaced. Anything else is written
  // in place, emptied first: a device, a FIFO, a file with other hard links, or one in a folder
  // where no file can be created. Fails, leaving everything as it was, when the output is the
  // run's input or the file the replies are read from: emptying it would lose the very bytes to be
  // read. The program's own standard output, under whatever name, is written through it and not
  // emptied, so that the conversion follows the dialogue.
  // On a failure errno says why, or is 0 for an output refused as the input.
  static std::optional<OutputFile> open(const std::string& name, const InputFile& input);
  // The program's standard output; refused, with errno 0, when it is the input itself.
  static std::optional<OutputFile> standard_output(const InputFile& input);

  bool is_terminal() const;

  // Writes all of `bytes`; false on a write error.
  bool write_all(std::span<const char> bytes);

  // Closes the file, putting a replacement in place; false if what was written may not be stored.
  bool close();

 private:
  // A file that does not exist yet.
  static std::optional<OutputFile> open_new(const std::string& name);

  explicit OutputFile(Descriptor fd) : fd_(std::move(fd)) {}
  explicit OutputFile(std::unique_ptr<Replacement> replacement)
      : fd_(-1), replacement_(std::move(replacement)) {}

  int fd() const { return replacement_ ? replacement_->fd() : fd_.get(); }

  Descriptor fd_;
  std::unique_ptr<Replacement> replacement_;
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
