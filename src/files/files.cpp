#include "files/files.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <random>
#include <string_view>
#include <tuple>
#include <utility>

#include "files/signals.hpp"
#include "files/standard_streams.hpp"

namespace console {
namespace {

// A name with a zero byte in it would open the file named by its first part.
bool is_usable(const std::string& name) { return name.find('\0') == std::string::npos; }

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the program's stream `fd` is the file `identity` describes.
bool is_stream(int fd, const struct stat& identity) {
  struct stat stream {};
  return !stream_was_closed(fd) && ::fstat(fd, &stream) == 0 && same_file(stream, identity);
}

// The program's standard stream a name stands for: /dev/stdin, /dev/stdout, /dev/stderr, or
// /dev/fd/N or /proc/self/fd/N for 0, 1 or 2. Opening such a name would open the stream's file
// anew: from its start, or, for a socket, not at all.
std::optional<int> standard_stream(const std::string& name) {
  constexpr std::string_view stream_names[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int fd = 0; fd < 3; ++fd) {
    const auto number = std::to_string(fd);
    if (name == stream_names[fd] || name == "/dev/fd/" + number ||
        name == "/proc/self/fd/" + number) {
      return fd;
    }
  }
  return std::nullopt;
}

// A descriptor of its own of the program's stream `fd`, open for `access` (O_RDONLY or O_WRONLY),
// and the file it is.
struct StreamDuplicate {
  Descriptor fd;
  struct stat identity;
};
Result<StreamDuplicate> duplicate_stream(int fd, int access) {
  StreamDuplicate stream{Descriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), {}};
  if (stream.fd.get() < 0 || ::fstat(stream.fd.get(), &stream.identity) != 0) {
    return Failure::of_errno();
  }
  const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
  if (mode != O_RDWR && mode != access) return Failure{Failure::Kind::system, EBADF};
  return stream;
}

// Why the file `identity` may not be an output: it is the input, or the file the replies come
// from; nothing if it may be.
std::optional<Failure> refusal(const struct stat& identity, const InputFile& input,
                               RepliesFrom replies) {
  if (input.is(identity)) return Failure{Failure::Kind::is_input};
  if (replies == RepliesFrom::standard_input && S_ISREG(identity.st_mode) &&
      is_stream(STDIN_FILENO, identity)) {
    return Failure{Failure::Kind::is_replies};
  }
  return std::nullopt;
}

// A path cut into the folder it names a file in and the file's name there. A path ending in a
// slash names a folder: its name is then ".", which is never a file to write.
std::pair<std::string, std::string> split(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  const auto name = path.substr(slash + 1);
  return {path.substr(0, slash + 1), name.empty() ? "." : name};
}

// Opens the folder `path` (relative to the folder `from`) to work in.
Descriptor open_folder(int from, const std::string& path) {
  return Descriptor(::openat(from, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// As many symbolic links as the system follows in one name.
constexpr int max_links = 40;

// Where `name` leads: its folder and, through any symbolic links, the name there of the file
// they point to, which need not exist.
Result<Target> resolve(const std::string& name) {
  if (name.empty()) return Failure{Failure::Kind::system, ENOENT};
  auto [folder_path, file] = split(name);
  Target target{open_folder(AT_FDCWD, folder_path), file};
  for (int links = 0;; ++links) {
    if (target.folder.get() < 0) return Failure::of_errno();
    struct stat found {};
    const int folder = target.folder.get();
    if (::fstatat(folder, target.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(found.st_mode)) {
      return target;  // no file there yet, or one that is not a link
    }
    // A link of /proc (/dev/stdout leads to /proc/self/fd/1) stands for an open file, which only
    // the system can reach through it.
    struct statfs system {};
    if (::fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC) {
      target.of_proc = true;
      return target;
    }
    if (links == max_links) return Failure{Failure::Kind::system, ELOOP};
    std::array<char, PATH_MAX> link;
    const auto size = ::readlinkat(folder, target.name.c_str(), link.data(), link.size());
    if (size < 0) return Failure::of_errno();
    if (static_cast<std::size_t>(size) == link.size()) {
      return Failure{Failure::Kind::system, ENAMETOOLONG};
    }
    std::tie(folder_path, file) = split(std::string(link.data(), static_cast<std::size_t>(size)));
    target = Target{open_folder(folder, folder_path), file};
  }
}

// Creates a file for the process alone in `folder`, of a name no file has there: a short one, so
// that it fits whatever the length of the output's name, and hidden, as it is not for keeping.
// The name goes in `name`, which stays empty if no file is made.
Descriptor create_temporary(int folder, std::string& name) {
  constexpr std::string_view letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tried = ".qpconv-";
    for (int k = 0; k < 6; ++k) tried += letters[pick(random)];
    Descriptor fd(::openat(folder, tried.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() >= 0) name = tried;
    if (fd.get() >= 0 || errno != EEXIST) return fd;
  }
  return Descriptor(-1);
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

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int Descriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Result<InputFile> InputFile::open(const std::string& name) {
  if (!is_usable(name)) return Failure{Failure::Kind::system, EINVAL};
  if (const auto stream = standard_stream(name)) {
    auto duplicate = duplicate_stream(*stream, O_RDONLY);
    if (!duplicate) return duplicate.failure();
    return InputFile(std::move(duplicate->fd), duplicate->identity);
  }
  Descriptor fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat identity {};
  if (fd.get() < 0 || ::fstat(fd.get(), &identity) != 0) return Failure::of_errno();
  if (S_ISDIR(identity.st_mode)) return Failure{Failure::Kind::system, EISDIR};
  InputFile file(std::move(fd), identity);
  file.by_name_ = true;
  return file;
}

Result<InputFile> InputFile::standard_input() { return open("/dev/stdin"); }

std::uint64_t InputFile::size() const {
  return S_ISREG(identity_.st_mode) ? static_cast<std::uint64_t>(identity_.st_size) : 0;
}

std::optional<std::size_t> InputFile::read(std::span<char> into) {
  return read_retrying(
      into, [this](std::span<char> rest) { return ::read(fd_.get(), rest.data(), rest.size()); });
}

std::optional<std::size_t> InputFile::read_at(std::span<char> into, std::uint64_t offset) {
  return read_retrying(into, [this, offset](std::span<char> rest) {
    return ::pread(fd_.get(), rest.data(), rest.size(), static_cast<off_t>(offset));
  });
}

bool InputFile::is(const struct stat& other) const {
  return S_ISREG(identity_.st_mode) && same_file(identity_, other);
}

Result<std::unique_ptr<Replacement>> Replacement::create(Target target,
                                                         const struct stat* replaced) {
  std::unique_ptr<Replacement> replacement(new Replacement(std::move(target), replaced));
  // The signals are taken before the file is made and held until they would remove it: none may
  // end the program and leave it.
  replacement->removal_.emplace();
  const SignalsHeld held;
  if (const auto failure = replacement->make_file()) return *failure;
  return replacement;
}

Replacement::Replacement(Target target, const struct stat* replaced)
    : target_(std::move(target)), fd_(-1) {
  if (replaced != nullptr) replaced_ = *replaced;
}

std::optional<Failure> Replacement::make_file() {
  fd_ = create_temporary(target_.folder.get(), name_);
  if (fd_.get() < 0) return Failure::of_errno();
  removal_->set_file(target_.folder.get(), name_);
  if (replaced_ && ::fchown(fd_.get(), replaced_->st_uid, replaced_->st_gid) != 0) {
    // Only the owner may be kept where the process may not give the file away.
  }
  const mode_t mode = replaced_ ? replaced_->st_mode & 07777 : new_file_mode();
  if (::fchmod(fd_.get(), mode) != 0) return Failure::of_errno();
  return std::nullopt;
}

Replacement::~Replacement() { remove(); }

std::optional<Failure> Replacement::put_in_place(int replaced_fd) {
  auto failure = to_be_written_in_place(target_.folder.get(), replaced_fd) ? copy_into(replaced_fd)
                                                                           : rename_over_target();
  remove();
  return failure;
}

std::optional<Failure> Replacement::rename_over_target() {
  if (::close(fd_.release()) != 0) return Failure::of_errno();
  const int folder = target_.folder.get();
  struct stat now {};
  const bool present = ::fstatat(folder, target_.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
  const bool unchanged =
      replaced_ ? present && same_file(now, *replaced_) : !present && errno == ENOENT;
  if (!unchanged) return Failure{Failure::Kind::changed};
  if (::renameat(folder, name_.c_str(), folder, target_.name.c_str()) != 0) {
    return Failure::of_errno();
  }
  name_.clear();
  return std::nullopt;
}

std::optional<Failure> Replacement::copy_into(int replaced_fd) const {
  // A signal that came part way would leave the file half-copied.
  const SignalsHeld held;
  std::array<char, 64 * 1024> block;
  off_t offset = 0;  // as much read from this file as written into the other
  for (;;) {
    const auto got = read_retrying(block, [&](std::span<char> rest) {
      return ::pread(fd_.get(), rest.data(), rest.size(), offset);
    });
    if (!got) return Failure::of_errno();
    if (*got == 0) break;
    const bool written = write_fully(std::span(block).first(*got), [&](std::span<const char> rest) {
      const auto some = ::pwrite(replaced_fd, rest.data(), rest.size(), offset);
      if (some > 0) offset += some;
      return some;
    });
    if (!written) return Failure::of_errno();
  }
  if (::ftruncate(replaced_fd, offset) != 0) return Failure::of_errno();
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

Result<OutputFile> OutputFile::open(const std::string& name, const InputFile& input,
                                    RepliesFrom replies) {
  if (!is_usable(name)) return Failure{Failure::Kind::system, EINVAL};
  if (const auto fd = standard_stream(name)) return stream(*fd, input, replies);
  auto target = resolve(name);
  if (!target) return target.failure();
  // Opened without O_CREAT and O_TRUNC, so that the file can be recognised, and its right to be
  // written checked, before anything is made or changed; and, but for a link of /proc, without
  // following a link, which would be one put there since the name was resolved.
  const int follow = target->of_proc ? 0 : O_NOFOLLOW;
  Descriptor fd(::openat(target->folder.get(), target->name.c_str(),
                         O_WRONLY | O_CLOEXEC | O_NOCTTY | follow));
  if (fd.get() < 0) {
    if (errno != ENOENT) return Failure::of_errno();
    auto replacement = Replacement::create(std::move(*target), nullptr);
    if (!replacement) return replacement.failure();
    return OutputFile(Descriptor(-1), std::move(*replacement));
  }
  struct stat identity {};
  if (::fstat(fd.get(), &identity) != 0) return Failure::of_errno();
  if (const auto refused = refusal(identity, input, replies)) return *refused;
  // A second descriptor of its own would write from the file's start, over what the program wrote.
  for (const int stream_fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (is_stream(stream_fd, identity)) return stream(stream_fd, input, replies);
  }
  // Devices and pipes (/dev/null, a FIFO) have nothing to empty.
  if (!S_ISREG(identity.st_mode)) return OutputFile(std::move(fd));
  // A file reached through /proc has no folder known to be its own.
  if (!target->of_proc) {
    auto replacement = Replacement::create(std::move(*target), &identity);
    if (replacement) return OutputFile(std::move(fd), std::move(*replacement));
  }
  if (::ftruncate(fd.get(), 0) != 0) return Failure::of_errno();
  return OutputFile(std::move(fd));
}

Result<OutputFile> OutputFile::standard_output(const InputFile& input, RepliesFrom replies) {
  return stream(STDOUT_FILENO, input, replies);
}

Result<OutputFile> OutputFile::stream(int fd, const InputFile& input, RepliesFrom replies) {
  if (fd == STDIN_FILENO && replies == RepliesFrom::standard_input) {
    return Failure{Failure::Kind::is_replies};
  }
  auto duplicate = duplicate_stream(fd, O_WRONLY);
  if (!duplicate) return duplicate.failure();
  if (const auto refused = refusal(duplicate->identity, input, replies)) return *refused;
  return OutputFile(std::move(duplicate->fd));
}

bool OutputFile::is_terminal() const { return ::isatty(fd()) == 1; }

bool OutputFile::write_all(std::span<const char> bytes) {
  return write_fully(bytes, [this](std::span<const char> rest) {
    return ::write(fd(), rest.data(), rest.size());
  });
}

bool OutputFile::close() {
  std::optional<Failure> failure;
  if (replacement_) failure = replacement_->put_in_place(fd_.get());
  if (fd_.get() >= 0 && ::close(fd_.release()) != 0 && !failure) failure = Failure::of_errno();
  if (failure) failure_ = *failure;
  return !failure;
}

}  // namespace console
