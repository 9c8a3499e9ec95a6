#include "console/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "console/standard_streams.hpp"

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

// A descriptor of the program's own stream `fd`, and in `identity` the file it is; nothing on a
// failure.
std::optional<Descriptor> duplicate_stream(int fd, struct stat& identity) {
  Descriptor duplicate(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (duplicate.get() < 0 || ::fstat(duplicate.get(), &identity) != 0) return std::nullopt;
  return duplicate;
}

// The file a name stands for: through a symbolic link, the file it points to. Empty if the link
// leads nowhere.
std::string file_named(const std::string& name) {
  struct stat link {};
  if (::lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return name;
  char* const resolved = ::realpath(name.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string file = resolved;
  std::free(resolved);
  return file;
}

// The signals that end a run before its replacement is in place, and what they did before.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction earlier_actions[std::size(ending_signals)];
// The replacement a signal must remove.
std::atomic<const char*> pending_removal{nullptr};

extern "C" void remove_and_end(int signal) {
  if (const char* path = pending_removal.load()) ::unlink(path);
  ::signal(signal, SIG_DFL);
  ::raise(signal);  // delivered when the handler returns: the program ends as the signal ends it
}

void remove_on_signals(const char* path) {
  pending_removal = path;
  struct sigaction remove {};
  remove.sa_handler = remove_and_end;
  sigemptyset(&remove.sa_mask);
  for (std::size_t k = 0; k < std::size(ending_signals); ++k) {
    ::sigaction(ending_signals[k], nullptr, &earlier_actions[k]);
    // A signal the program was started to ignore (nohup) stays ignored.
    if (earlier_actions[k].sa_handler != SIG_IGN) ::sigaction(ending_signals[k], &remove, nullptr);
  }
}

// Holds back the ending signals while it lives: one that comes meanwhile is delivered after.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : ending_signals) sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &earlier_);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &earlier_, nullptr); }

 private:
  sigset_t earlier_;
};

void signals_as_before() {
  for (std::size_t k = 0; k < std::size(ending_signals); ++k) {
    ::sigaction(ending_signals[k], &earlier_actions[k], nullptr);
  }
  pending_removal = nullptr;
}

// The permissions a new file gets: all that the umask allows.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int Descriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::optional<InputFile> InputFile::open(const std::string& name) {
  if (!is_usable(name)) return std::nullopt;
  Descriptor fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat identity {};
  if (fd.get() < 0 || ::fstat(fd.get(), &identity) != 0) return std::nullopt;
  if (S_ISDIR(identity.st_mode)) {
    errno = EISDIR;
    return std::nullopt;
  }
  InputFile file(std::move(fd), identity);
  file.by_name_ = true;
  return file;
}

std::optional<InputFile> InputFile::standard_input() {
  struct stat identity {};
  auto fd = duplicate_stream(STDIN_FILENO, identity);
  if (!fd) return std::nullopt;
  return InputFile(std::move(*fd), identity);
}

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

std::unique_ptr<Replacement> Replacement::create(const std::string& target,
                                                 const struct stat* replaced) {
  if (target.empty()) return nullptr;
  // Beside the target, so that the rename stays within one file system, and named after it, so
  // that a person who finds one left behind knows what it is.
  std::string path = target + ".qpconv-XXXXXX";
  // From the file's making until a signal would remove it, none may end the program and leave it.
  const SignalsHeld held;
  Descriptor fd(::mkostemp(path.data(), O_CLOEXEC));
  if (fd.get() < 0) return nullptr;
  if (replaced != nullptr && ::fchown(fd.get(), replaced->st_uid, replaced->st_gid) != 0) {
    // Only the owner may be kept where the process may not give the file away.
  }
  const mode_t mode = replaced != nullptr ? replaced->st_mode & 07777 : new_file_mode();
  if (::fchmod(fd.get(), mode) != 0) {
    ::unlink(path.c_str());
    return nullptr;
  }
  return std::unique_ptr<Replacement>(new Replacement(std::move(fd), target, std::move(path)));
}

Replacement::Replacement(Descriptor fd, std::string target, std::string path)
    : fd_(std::move(fd)), target_(std::move(target)), path_(std::move(path)) {
  remove_on_signals(path_.c_str());
}

Replacement::~Replacement() {
  if (!path_.empty()) give_up();
}

bool Replacement::put_in_place() {
  const bool closed = ::close(fd_.release()) == 0;
  if (!closed || ::rename(path_.c_str(), target_.c_str()) != 0) {
    give_up();
    return false;
  }
  signals_as_before();
  path_.clear();
  return true;
}

void Replacement::give_up() {
  const int error = errno;  // what went wrong, not what removing the file did
  ::unlink(path_.c_str());
  signals_as_before();
  path_.clear();
  errno = error;
}

std::optional<OutputFile> OutputFile::open(const std::string& name, const InputFile& input) {
  if (!is_usable(name)) return std::nullopt;
  // Opened without O_CREAT and O_TRUNC, so that the file can be recognised, and its right to be
  // written checked, before anything is made or changed.
  Descriptor fd(::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return errno == ENOENT ? open_new(name) : std::nullopt;
  struct stat identity {};
  if (::fstat(fd.get(), &identity) != 0) return std::nullopt;
  const bool replies_file = S_ISREG(identity.st_mode) && is_stream(STDIN_FILENO, identity);
  if (input.is(identity) || replies_file) {
    errno = 0;
    return std::nullopt;
  }
  // A second descriptor of its own would write from the file's start, over the dialogue.
  if (is_stream(STDOUT_FILENO, identity)) return standard_output(input);
  // Replacing a file with other hard links would part it from them.
  if (S_ISREG(identity.st_mode) && identity.st_nlink == 1) {
    if (auto replacement = Replacement::create(file_named(name), &identity)) {
      return OutputFile(std::move(replacement));
    }
  }
  // Devices and pipes (/dev/null, a FIFO) have nothing to empty.
  if (S_ISREG(identity.st_mode) && ::ftruncate(fd.get(), 0) != 0) return std::nullopt;
  return OutputFile(std::move(fd));
}

std::optional<OutputFile> OutputFile::standard_output(const InputFile& input) {
  struct stat identity {};
  auto fd = duplicate_stream(STDOUT_FILENO, identity);
  if (!fd) return std::nullopt;
  if (input.is(identity)) {
    errno = 0;
    return std::nullopt;
  }
  return OutputFile(std::move(*fd));
}

bool OutputFile::is_terminal() const { return ::isatty(fd()) == 1; }

std::optional<OutputFile> OutputFile::open_new(const std::string& name) {
  struct stat link {};
  // A symbolic link to a file that does not exist yet is left to make it, and stays a link.
  const bool dangling_link = ::lstat(name.c_str(), &link) == 0;
  if (!dangling_link) {
    if (auto replacement = Replacement::create(name, nullptr)) {
      return OutputFile(std::move(replacement));
    }
  }
  Descriptor created(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
  if (created.get() < 0) return std::nullopt;
  return OutputFile(std::move(created));
}

bool OutputFile::write_all(std::span<const char> bytes) {
  return write_fully(bytes, [this](std::span<const char> rest) {
    return ::write(fd(), rest.data(), rest.size());
  });
}

bool OutputFile::close() {
  if (replacement_) return replacement_->put_in_place();
  return ::close(fd_.release()) == 0;
}

}  // namespace console
