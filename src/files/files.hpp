#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "files/failure.hpp"
#include "files/replacement.hpp"
#include "files/system.hpp"

namespace console {

// Where the dialogue's replies are read from: from standard input, an output must not be it.
enum class RepliesFrom { nowhere, standard_input };

// The file a run reads from.
class InputFile {
 public:
  // Opens the file `name` for reading, or with no name the program's standard input; fails for a
  // directory. A name of one of the program's standard streams (/dev/stdin, /dev/fd/0, ...) is
  // read through the stream itself.
  static Result<InputFile> open(const FileName& name);

  // The size of a regular file; 0 for anything else, whose size is not known ahead.
  std::uint64_t size() const;

  // Reads up to into.size() bytes: 0 at the end of the file.
  Result<std::size_t> read(std::span<char> into);

  // Whether read_at() may read it: a regular file, by name or as standard input.
  bool reads_at_offsets() const { return start_.has_value(); }
  // Reads as read() does, `offset` bytes after where the file stood when opened, leaving its
  // position alone: threads may read apart.
  Result<std::size_t> read_at(std::span<char> into, std::uint64_t offset);
  // After reads at offsets: moves the position past the first `bytes`, where read() would have
  // left it (standard input's is shared with whoever started the program, who may read on).
  void read_through(std::uint64_t bytes);

  // Whether `other` describes this very file, under whatever name it was reached.
  bool is(const struct stat& other) const;

 private:
  InputFile(Descriptor fd, const struct stat& identity, const FileName& name);

  Descriptor fd_;
  struct stat identity_;
  FileName name_;
  std::optional<std::uint64_t> start_;  // where a file read at offsets stood when opened
};

// The file a run writes to.
class OutputFile {
 public:
  // Opens the file `name` for writing, or with no name the program's standard output. What the
  // name leads to is found once, and decides how it is written (files.cpp, OutputKind): a regular
  // file, new or not, is written to a replacement beside it, put in its place when close()
  // succeeds, so that the file named holds what it held before until then; a symbolic link stays
  // a link to the file replaced, or made. Written in place are devices and FIFOs, and, emptied
  // first, a file in a folder where no file can be created and one reached through /proc's links
  // to open files (/dev/fd/3). Fails, leaving everything as it was, when the output is the run's
  // input or, with `replies` from standard input, the file the replies are read from: emptying it
  // would lose the very bytes to be read. The program's own standard output and error, under
  // whatever name, are written through them and not emptied, so that the conversion follows what
  // was written there before.
  static Result<OutputFile> open(const FileName& name, const InputFile& input, RepliesFrom replies);

  bool is_terminal() const;

  // Writes all of `bytes`: nothing, or why not.
  std::optional<Failure> write_all(std::span<const char> bytes);

  // Closes the file, putting a replacement in place: nothing, or why what was written may not be
  // stored.
  std::optional<Failure> close();

 private:
  OutputFile(Descriptor fd, std::unique_ptr<Replacement> replacement, const FileName& name)
      : fd_(std::move(fd)), replacement_(std::move(replacement)), name_(name) {}

  int fd() const { return replacement_ ? replacement_->fd() : fd_.get(); }

  // The file written, or with a replacement the file it replaces (-1 for a new one).
  Descriptor fd_;
  std::unique_ptr<Replacement> replacement_;
  FileName name_;
};

}  // namespace console
