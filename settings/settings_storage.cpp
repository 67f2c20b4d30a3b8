// SPDX-License-Identifier: MIT
#include "settings/settings_storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#include "settings/file_trust.h"

namespace fs = std::filesystem;

namespace {

// The temporary file of a save: the file's own name, this, and kSuffixLength random letters
// and digits.
constexpr const char* kSaveInfix = ".new-";
constexpr std::size_t kSuffixLength = 12;

// The copies of files that could not be loaded: the file's own name and this, then a number
// for each copy after the first.
constexpr const char* kKeptSuffix = ".bad";
constexpr int kMostKeptCopies = 1000;

constexpr const char* kLinkNotFollowed =
    "a link that another user could have made or changed, which is not followed";

// How long a read that failed for a reason of the moment waits before its one more try.
constexpr auto kReadAgainAfter = std::chrono::milliseconds(200);

// A temporary file this old without a save writing it was left by a save that was killed.
constexpr auto kLeftoverAge = std::chrono::minutes(1);

std::runtime_error system_error(const fs::path& path, const char* what) {
  return std::runtime_error(path.string() + ": " + what + ": " + std::strerror(errno));
}

// A read that failed for a reason that says nothing about the file: a flaky disk or network
// home, a stale or timed-out network file, too many open files or locks, no memory for the
// moment, an interrupted call.
class PassingError : public UnreadableFile {
 public:
  using UnreadableFile::UnreadableFile;
};

bool passing(int error) {
  switch (error) {
    case EIO:
    case EINTR:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ESTALE:
    case ETIMEDOUT:
    case ECONNRESET:
    case ENOLCK:
    case EAGAIN:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void throw_read_error(const fs::path& path, const char* what) {
  const int error = errno;
  const std::string reason = std::string(what) + ": " + std::strerror(error);
  if (passing(error)) throw PassingError(path, reason);
  throw UnreadableFile(path, reason);
}

// Owns a file descriptor for the span of one read or write.
class Descriptor {
 public:
  explicit Descriptor(int fd) : _fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (_fd >= 0) ::close(_fd);
  }
  int get() const { return _fd; }
  // Closing reports the last write errors of some file systems, so a save checks it.
  int close() { return ::close(std::exchange(_fd, -1)); }

 private:
  int _fd;
};

std::string random_suffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string suffix;
  for (std::size_t i = 0; i < kSuffixLength; ++i) suffix += kAlphabet[pick(random)];
  return suffix;
}

bool is_own_temporary(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + kSuffixLength || !name.starts_with(prefix)) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

void write_all(int fd, const char* data, std::size_t size, const fs::path& name) {
  for (std::size_t written = 0; written < size;) {
    const ssize_t put = ::write(fd, data + written, size - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) throw system_error(name, "cannot write");
    written += static_cast<std::size_t>(put);
  }
}

// Replaces `target` itself, never what it links to, with a new file that `fill` writes and
// that has permissions `mode`, or the usual ones for a new file. The new file is created in
// the same folder under a name nobody can guess, exclusively and never through a link, and
// locked while it is written, so that no start of the clock takes it for a leftover. Every
// failure names `target`, the file the user knows.
void replace_with(const fs::path& target, std::optional<mode_t> mode,
                  const std::function<void(int)>& fill) {
  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = target.string() + kSaveInfix + random_suffix();
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                mode ? 0600 : 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) {
      throw system_error(target, "cannot write a new copy of it in its folder");
    }
  }
  Descriptor file(fd);
  try {
    if (::flock(file.get(), LOCK_EX) != 0) throw system_error(target, "cannot lock its new copy");
    if (mode && ::fchmod(file.get(), *mode) != 0) {
      throw system_error(target, "cannot give its new copy its permissions");
    }
    fill(file.get());
    if (::fsync(file.get()) != 0) throw system_error(target, "cannot write");
    if (file.close() != 0) throw system_error(target, "cannot write");
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
      throw system_error(target, "cannot replace");
    }
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // The rename itself is durable only once the folder is synced; the new text is in place
  // already, so a failure here is not worth reporting.
  Descriptor folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
}

// Opens `target`, what a settings path stands for, to read: without blocking, so that a FIFO in
// its place cannot hold start-up up, and never through a link that file_behind_links would not
// follow.
int open_to_read(const fs::path& target) {
  return ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
}

// Copies what `source` holds into `fd`, the new file `kept`, which it closes; a copy that
// cannot be made whole is taken away again.
void copy_into(int source, int fd, const fs::path& path, const fs::path& kept) {
  Descriptor copy(fd);
  try {
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(source, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw system_error(path, "cannot read it to keep a copy");
      if (got == 0) break;
      write_all(copy.get(), buffer, static_cast<std::size_t>(got), kept);
    }
    if (::fsync(copy.get()) != 0 || copy.close() != 0) throw system_error(kept, "cannot write");
  } catch (...) {
    ::unlink(kept.c_str());
    throw;
  }
}

}  // namespace

fs::path file_behind_links(const fs::path& path) {
  fs::path target = path;
  for (int hop = 0; hop < 40; ++hop) {
    if (!fs::is_symlink(target) || !trusted_link(target, ::geteuid())) return target;
    const fs::path next = fs::read_symlink(target);
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  throw std::runtime_error(path.string() + ": too many levels of symbolic links");
}

namespace {

std::optional<std::string> read_once(const fs::path& path, Owner owner) {
  Descriptor file(open_to_read(file_behind_links(path)));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) throw std::runtime_error(path.string() + ": " + kLinkNotFollowed);
    throw_read_error(path, "cannot open");
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throw_read_error(path, "cannot read");
  if (!S_ISREG(status.st_mode)) throw std::runtime_error(path.string() + ": not a regular file");
  if (owner == Owner::kRootOrUser && status.st_uid != 0 && status.st_uid != ::geteuid()) {
    throw std::runtime_error(path.string() + ": owned by another user");
  }
  const auto too_large = [&path] {
    return std::runtime_error(path.string() + ": larger than 1 MiB");
  };
  if (static_cast<std::uintmax_t>(status.st_size) > kMaxSettingsBytes) throw too_large();
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) throw_read_error(path, "cannot read");
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    // The file may have grown since it was looked at.
    if (text.size() > kMaxSettingsBytes) throw too_large();
  }
}

}  // namespace

std::optional<std::string> read_settings_file(const fs::path& path, Owner owner) {
  try {
    return read_once(path, owner);
  } catch (const PassingError&) {
    std::this_thread::sleep_for(kReadAgainAfter);
    return read_once(path, owner);
  }
}

void replace_settings_file(const fs::path& path, std::string_view text) {
  // A file that the next start would refuse would lose every setting, not just this one.
  if (text.size() > kMaxSettingsBytes) {
    throw std::runtime_error(path.string() + ": the settings would be larger than 1 MiB");
  }
  fs::path target = file_behind_links(path);
  struct stat old {};
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  const bool regular = exists && S_ISREG(old.st_mode);
  // A link to anything but a regular file, or one that is not followed, is itself replaced.
  if (exists && !regular) target = path;
  replace_with(target, regular ? std::optional<mode_t>(old.st_mode & 07777) : std::nullopt,
               [&](int fd) { write_all(fd, text.data(), text.size(), target); });
}

std::optional<fs::path> keep_unloadable(const fs::path& path) {
  // What a followed link leads to; never what another user's link does.
  const fs::path source_path = file_behind_links(path);
  struct stat status {};
  if (::lstat(source_path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  Descriptor source(open_to_read(source_path));
  if (source.get() < 0) throw system_error(path, "cannot read it to keep a copy");
  // Under a name that no earlier copy has: an earlier one may hold the last settings that
  // loaded.
  for (int number = 0;; ++number) {
    std::string kept_name = path.string() + kKeptSuffix;
    if (number > 0) {
      kept_name += '.';
      kept_name += std::to_string(number);
    }
    const fs::path kept = kept_name;
    if (const int fd =
            ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        fd >= 0) {
      copy_into(source.get(), fd, path, kept);
      return kept;
    }
    if (errno != EEXIST || number == kMostKeptCopies) {
      throw system_error(kept, "cannot keep a copy");
    }
  }
}

void remove_leftover_saves(const fs::path& path) {
  std::error_code error;
  fs::path target;
  try {
    target = file_behind_links(path);
  } catch (const std::exception&) {
    return;  // the load that follows reports what is wrong with the file
  }
  const auto old_enough = [](const struct stat& status) {
    const auto modified = std::chrono::system_clock::from_time_t(status.st_mtime);
    return std::chrono::system_clock::now() - modified > kLeftoverAge;
  };
  const std::string prefix = target.filename().string() + kSaveInfix;
  for (const auto& entry : fs::directory_iterator(target.parent_path(), error)) {
    if (!is_own_temporary(entry.path().filename().string(), prefix)) continue;
    Descriptor file(::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
      continue;
    }
    // A save holds its file locked from its creation, and writes only once it holds the lock;
    // an empty file may be one whose save has not taken the lock yet.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (status.st_size > 0 || old_enough(status)) ::unlink(entry.path().c_str());
  }
}
