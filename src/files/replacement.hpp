#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include "files/failure.hpp"
#include "files/signals.hpp"
#include "files/system.hpp"

namespace console {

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
  // file (none) the usual ones; failing as `at` says.
  static Result<std::unique_ptr<Replacement>> create(Target target,
                                                     const std::optional<struct stat>& replaced,
                                                     const Failing& at);
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement();

  int fd() const { return fd_.get(); }

  // Puts what the file holds in the target's place: renamed over the target, if the target is
  // still the file found at the start (or still absent); copied into `replaced_fd`, the target
  // opened for writing (-1 for a new file), where renaming would part the file from its other hard
  // links or the folder is sticky and the file another user's. The file is closed and removed in
  // every case; nothing, or why it could not be put in place (failing as `at` says).
  std::optional<Failure> put_in_place(int replaced_fd, const Failing& at);

 private:
  Replacement(Target target, const std::optional<struct stat>& replaced);
  std::optional<Failure> make_file(const Failing& at);
  std::optional<Failure> rename_over_target(const Failing& at);
  std::optional<Failure> copy_into(int replaced_fd, const Failing& at) const;
  void remove();

  Target target_;
  // The file found under the target's name at the start; none for a new file.
  std::optional<struct stat> replaced_;
  Descriptor fd_{-1};
  // The file's name in the target's folder; empty once it is gone.
  std::string name_;
  // While the file is there, from just before it is made: signals remove it.
  std::optional<FileRemoval> removal_;
};

}  // namespace console
