#include "files/replacement.hpp"

#include <fcntl.h>

#include <array>
#include <random>
#include <string_view>

namespace console {
namespace {

// A file made for the process alone, and its name in its folder.
struct Temporary {
  Descriptor fd;
  std::string name;
};

// Creates a file for the process alone in `folder`, of a name no file has there: a short one, so
// that it fits whatever the length of the output's name, and hidden, as it is not for keeping.
Result<Temporary> create_temporary(int folder, const Failing& at) {
  constexpr std::string_view letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tried = ".qpconv-";
    for (int k = 0; k < 6; ++k) tried += letters[pick(random)];
    Descriptor fd(::openat(folder, tried.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() >= 0) return Temporary{std::move(fd), tried};
    if (errno != EEXIST) return at.of_errno();
  }
  return at.because(EEXIST);
}

// The permissions a new file gets: all that the umask allows.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Whether the file `fd` in `folder` is to be written in place rather than replaced: a rename over
// it would part it from its other hard links, or is not allowed in a sticky folder (such as /tmp),
// where only the owner of a file or of the folder may replace the file.
bool to_be_written_in_place(int folder, int fd) {
  struct stat file {};
  struct stat parent {};
  if (fd < 0 || ::fstat(fd, &file) != 0 || ::fstat(folder, &parent) != 0) return false;
  const uid_t user = ::geteuid();
  const bool sticky = (parent.st_mode & S_ISVTX) != 0;
  return file.st_nlink > 1 || (sticky && file.st_uid != user && parent.st_uid != user);
}

}  // namespace

Result<std::unique_ptr<Replacement>> Replacement::create(Target target,
                                                         const std::optional<struct stat>& replaced,
                                                         const Failing& at) {
  std::unique_ptr<Replacement> replacement(new Replacement(std::move(target), replaced));
  // The signals are taken before the file is made and held until they would remove it: none may
  // end the program and leave it.
  replacement->removal_.emplace();
  const SignalsHeld held;
  if (const auto failure = replacement->make_file(at)) return *failure;
  return replacement;
}

Replacement::Replacement(Target target, const std::optional<struct stat>& replaced)
    : target_(std::move(target)), replaced_(replaced) {}

std::optional<Failure> Replacement::make_file(const Failing& at) {
  auto made = create_temporary(target_.folder.get(), at);
  if (!made) return made.failure();
  fd_ = std::move(made->fd);
  name_ = std::move(made->name);
  removal_->set_file(target_.folder.get(), name_);
  if (replaced_ && ::fchown(fd_.get(), replaced_->st_uid, replaced_->st_gid) != 0) {
    // Only the owner may be kept where the process may not give the file away.
  }
  const mode_t mode = replaced_ ? replaced_->st_mode & 07777 : new_file_mode();
  if (::fchmod(fd_.get(), mode) != 0) return at.of_errno();
  return std::nullopt;
}

Replacement::~Replacement() { remove(); }

std::optional<Failure> Replacement::put_in_place(int replaced_fd, const Failing& at) {
  auto failure = to_be_written_in_place(target_.folder.get(), replaced_fd)
                     ? copy_into(replaced_fd, at)
                     : rename_over_target(at);
  remove();
  return failure;
}

std::optional<Failure> Replacement::rename_over_target(const Failing& at) {
  if (::close(fd_.release()) != 0) return at.of_errno();
  const int folder = target_.folder.get();
  struct stat now {};
  const bool present = ::fstatat(folder, target_.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
  const bool unchanged =
      replaced_ ? present && same_file(now, *replaced_) : !present && errno == ENOENT;
  if (!unchanged) return at.refused(Failure::Kind::changed);
  if (::renameat(folder, name_.c_str(), folder, target_.name.c_str()) != 0) return at.of_errno();
  name_.clear();
  return std::nullopt;
}

std::optional<Failure> Replacement::copy_into(int replaced_fd, const Failing& at) const {
  // A signal that came part way would leave the file half-copied.
  const SignalsHeld held;
  std::array<char, 64 * 1024> block;
  off_t offset = 0;  // as much read from this file as written into the other
  for (;;) {
    const auto got = read_retrying(block, [&](std::span<char> rest) {
      return ::pread(fd_.get(), rest.data(), rest.size(), offset);
    });
    if (!got) return at.of_errno();
    if (*got == 0) break;
    const bool written = write_fully(std::span(block).first(*got), [&](std::span<const char> rest) {
      const auto some = ::pwrite(replaced_fd, rest.data(), rest.size(), offset);
      if (some > 0) offset += some;
      return some;
    });
    if (!written) return at.of_errno();
  }
  if (::ftruncate(replaced_fd, offset) != 0) return at.of_errno();
  return std::nullopt;
}

void Replacement::remove() {
  fd_ = Descriptor(-1);
  if (!name_.empty()) {
    ::unlinkat(target_.folder.get(), name_.c_str(), 0);
    name_.clear();
  }
  removal_.reset();
}

}  // namespace console
