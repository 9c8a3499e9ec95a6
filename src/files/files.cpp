#include "files/files.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <string>
#include <string_view>
#include <utility>

#include "files/standard_streams.hpp"

namespace console {
namespace {

// A name with a zero byte in it would open the file named by its first part.
bool is_usable(const std::string& name) { return name.find('\0') == std::string::npos; }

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
Result<StreamDuplicate> duplicate_stream(int fd, int access, const Failing& at) {
  StreamDuplicate stream{Descriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), {}};
  if (stream.fd.get() < 0 || ::fstat(stream.fd.get(), &stream.identity) != 0) {
    return at.of_errno();
  }
  const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
  if (mode != O_RDWR && mode != access) return at.because(EBADF);
  return stream;
}

// Why the file `identity` may not be an output: it is the input, or the file the replies come
// from; nothing if it may be.
std::optional<Failure> refusal(const struct stat& identity, const InputFile& input,
                               RepliesFrom replies, const Failing& at) {
  if (input.is(identity)) return at.refused(Failure::Kind::is_input);
  if (replies == RepliesFrom::standard_input && S_ISREG(identity.st_mode) &&
      is_stream(STDIN_FILENO, identity)) {
    return at.refused(Failure::Kind::is_replies);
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

// The folder `path` names in its folder `from`, and the name there of the file in it, opened to
// work in.
Result<Target> target_in(int from, const std::string& path, const Failing& at) {
  const auto [folder, name] = split(path);
  Descriptor fd(::openat(from, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return at.of_errno();
  return Target{std::move(fd), name};
}

// As many symbolic links as the system follows in one name.
constexpr int max_links = 40;

// Where `name` leads: its folder and, through any symbolic links, the name there of the file
// they point to, which need not exist.
Result<Target> resolve(const std::string& name, const Failing& at) {
  if (name.empty()) return at.because(ENOENT);
  auto target = target_in(AT_FDCWD, name, at);
  for (int links = 0; target; ++links) {
    struct stat found {};
    const int folder = target->folder.get();
    if (::fstatat(folder, target->name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(found.st_mode)) {
      return target;  // no file there yet, or one that is not a link
    }
    // A link of /proc (/dev/stdout leads to /proc/self/fd/1) stands for an open file, which only
    // the system can reach through it.
    struct statfs system {};
    if (::fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC) {
      target->of_proc = true;
      return target;
    }
    if (links == max_links) return at.because(ELOOP);
    std::array<char, PATH_MAX> link;
    const auto size = ::readlinkat(folder, target->name.c_str(), link.data(), link.size());
    if (size < 0) return at.of_errno();
    if (static_cast<std::size_t>(size) == link.size()) return at.because(ENAMETOOLONG);
    target = target_in(folder, std::string(link.data(), static_cast<std::size_t>(size)), at);
  }
  return target;
}

// What an output's name leads to, and so how it is written.
enum class OutputKind {
  stream,        // one of the program's standard streams: written through it, and not emptied
  absent,        // no file yet: made as a replacement, put in its place once complete
  regular,       // a regular file: replaced as a new one is made, or, where no file can be
                 // made beside it, emptied and written in place
  through_proc,  // a regular file reached through /proc's links to open files, which has no
                 // folder known to be its own: emptied and written in place
  device,        // a device or a FIFO (/dev/null), which has nothing to empty: written as it is
};

// An output as found: its kind, where it is, the file opened for writing (-1 for an absent one),
// and the file it is (none for an absent one).
struct FoundOutput {
  OutputKind kind;
  Target target;
  Descriptor fd;
  std::optional<struct stat> identity;
};

// The program's standard stream `fd` as an output, written through a descriptor of its own.
Result<FoundOutput> stream_output(int fd, const InputFile& input, RepliesFrom replies,
                                  const Failing& at) {
  if (fd == STDIN_FILENO && replies == RepliesFrom::standard_input) {
    return at.refused(Failure::Kind::is_replies);
  }
  auto duplicate = duplicate_stream(fd, O_WRONLY, at);
  if (!duplicate) return duplicate.failure();
  if (const auto refused = refusal(duplicate->identity, input, replies, at)) return *refused;
  return FoundOutput{
      OutputKind::stream, {Descriptor(-1), {}}, std::move(duplicate->fd), duplicate->identity};
}

// Finds what `name` leads to, changing nothing: the output is refused here, before anything is
// made or emptied.
Result<FoundOutput> find_output(const FileName& name, const InputFile& input, RepliesFrom replies,
                                const Failing& at) {
  if (!name) return stream_output(STDOUT_FILENO, input, replies, at);
  if (!is_usable(*name)) return at.because(EINVAL);
  if (const auto fd = standard_stream(*name)) return stream_output(*fd, input, replies, at);
  auto target = resolve(*name, at);
  if (!target) return target.failure();
  // Opened without O_CREAT and O_TRUNC, so that the file can be recognised, and its right to be
  // written checked, before anything is made or changed; and, but for a link of /proc, without
  // following a link, which would be one put there since the name was resolved.
  const int follow = target->of_proc ? 0 : O_NOFOLLOW;
  Descriptor fd(::openat(target->folder.get(), target->name.c_str(),
                         O_WRONLY | O_CLOEXEC | O_NOCTTY | follow));
  if (fd.get() < 0) {
    if (errno != ENOENT) return at.of_errno();
    return FoundOutput{OutputKind::absent, std::move(*target), std::move(fd), std::nullopt};
  }
  struct stat identity {};
  if (::fstat(fd.get(), &identity) != 0) return at.of_errno();
  if (const auto refused = refusal(identity, input, replies, at)) return *refused;
  // A second descriptor of its own would write from the file's start, over what the program wrote.
  for (const int stream_fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (is_stream(stream_fd, identity)) return stream_output(stream_fd, input, replies, at);
  }
  const auto kind = !S_ISREG(identity.st_mode) ? OutputKind::device
                    : target->of_proc          ? OutputKind::through_proc
                                               : OutputKind::regular;
  return FoundOutput{kind, std::move(*target), std::move(fd), identity};
}

}  // namespace

Result<InputFile> InputFile::open(const FileName& name) {
  const Failing at{Failure::Step::opening_input, name};
  const std::string path = name.value_or("/dev/stdin");
  if (!is_usable(path)) return at.because(EINVAL);
  if (const auto stream = standard_stream(path)) {
    auto duplicate = duplicate_stream(*stream, O_RDONLY, at);
    if (!duplicate) return duplicate.failure();
    return InputFile(std::move(duplicate->fd), duplicate->identity, name);
  }
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat identity {};
  if (fd.get() < 0 || ::fstat(fd.get(), &identity) != 0) return at.of_errno();
  if (S_ISDIR(identity.st_mode)) return at.because(EISDIR);
  return InputFile(std::move(fd), identity, name);
}

InputFile::InputFile(Descriptor fd, const struct stat& identity, const FileName& name)
    : fd_(std::move(fd)), identity_(identity), name_(name) {
  // Standard input may stand anywhere in its file; a file opened by name stands at its start.
  const off_t at = S_ISREG(identity_.st_mode) ? ::lseek(fd_.get(), 0, SEEK_CUR) : off_t{-1};
  if (at >= 0) start_ = static_cast<std::uint64_t>(at);
}

std::uint64_t InputFile::size() const {
  return S_ISREG(identity_.st_mode) ? static_cast<std::uint64_t>(identity_.st_size) : 0;
}

Result<std::size_t> InputFile::read(std::span<char> into) {
  const auto got = read_retrying(
      into, [this](std::span<char> rest) { return ::read(fd_.get(), rest.data(), rest.size()); });
  if (!got) return Failing{Failure::Step::reading, name_}.of_errno();
  return *got;
}

Result<std::size_t> InputFile::read_at(std::span<char> into, std::uint64_t offset) {
  const auto got = read_retrying(into, [this, offset](std::span<char> rest) {
    return ::pread(fd_.get(), rest.data(), rest.size(), static_cast<off_t>(*start_ + offset));
  });
  if (!got) return Failing{Failure::Step::reading, name_}.of_errno();
  return *got;
}

void InputFile::read_through(std::uint64_t bytes) {
  ::lseek(fd_.get(), static_cast<off_t>(*start_ + bytes), SEEK_SET);
}

bool InputFile::is(const struct stat& other) const {
  return S_ISREG(identity_.st_mode) && same_file(identity_, other);
}

Result<OutputFile> OutputFile::open(const FileName& name, const InputFile& input,
                                    RepliesFrom replies) {
  const Failing at{Failure::Step::opening_output, name};
  auto found = find_output(name, input, replies, at);
  if (!found) return found.failure();
  switch (found->kind) {
    case OutputKind::stream:
    case OutputKind::device:
      return OutputFile(std::move(found->fd), nullptr, name);
    case OutputKind::absent:
    case OutputKind::regular: {
      auto replacement = Replacement::create(std::move(found->target), found->identity, at);
      if (replacement) return OutputFile(std::move(found->fd), std::move(*replacement), name);
      if (found->kind == OutputKind::absent) return replacement.failure();
      break;  // a regular file where no file can be made beside it: written in place, as below
    }
    case OutputKind::through_proc:
      break;
  }
  // Emptied, and written in place.
  if (::ftruncate(found->fd.get(), 0) != 0) return at.of_errno();
  return OutputFile(std::move(found->fd), nullptr, name);
}

bool OutputFile::is_terminal() const { return ::isatty(fd()) == 1; }

std::optional<Failure> OutputFile::write_all(std::span<const char> bytes) {
  if (write_to(fd(), bytes)) return std::nullopt;
  return Failing{Failure::Step::writing, name_}.of_errno();
}

std::optional<Failure> OutputFile::close() {
  const Failing at{Failure::Step::writing, name_};
  std::optional<Failure> failure;
  if (replacement_) failure = replacement_->put_in_place(fd_.get(), at);
  if (fd_.get() >= 0 && ::close(fd_.release()) != 0 && !failure) failure = at.of_errno();
  return failure;
}

}  // namespace console
