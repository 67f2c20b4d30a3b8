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
#include <utility>

namespace fs = std::filesystem;

namespace {

// The temporary files of a save and of keeping an unloadable file: the file's own name, one
// of these, and kSuffixLength random letters and digits.
constexpr const char* kSaveInfix = ".new-";
constexpr const char* kKeepInfix = ".bad-";
constexpr std::size_t kSuffixLength = 12;

// A temporary file this old without a save writing it was left by a save that was killed.
constexpr auto kLeftoverAge = std::chrono::minutes(1);

std::runtime_error system_error(const fs::path& path, const char* what) {
  return std::runtime_error(path.string() + ": " + what + ": " + std::strerror(errno));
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
// locked while it is written, so that no start of the clock takes it for a leftover.
void replace_with(const fs::path& target, std::optional<mode_t> mode,
                  const std::function<void(int)>& fill) {
  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = target.string() + kSaveInfix + random_suffix();
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                mode ? 0600 : 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) {
      throw system_error(temporary, "cannot create");
    }
  }
  Descriptor file(fd);
  try {
    if (::flock(file.get(), LOCK_EX) != 0) throw system_error(temporary, "cannot lock");
    if (mode && ::fchmod(file.get(), *mode) != 0) {
      throw system_error(temporary, "cannot set permissions");
    }
    fill(file.get());
    if (::fsync(file.get()) != 0) throw system_error(temporary, "cannot sync");
    if (file.close() != 0) throw system_error(temporary, "cannot close");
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

}  // namespace

fs::path file_behind_links(const fs::path& path) {
  fs::path target = path;
  for (int hop = 0; hop < 40; ++hop) {
    if (!fs::is_symlink(target)) return target;
    const fs::path next = fs::read_symlink(target);
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  throw std::runtime_error(path.string() + ": too many levels of symbolic links");
}

std::optional<std::string> read_settings_file(const fs::path& path, Owner owner) {
  // Opened without blocking, so that a FIFO in the file's place cannot hold start-up up.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw system_error(path, "cannot open");
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throw system_error(path, "cannot read");
  if (!S_ISREG(status.st_mode)) throw std::runtime_error(path.string() + ": not a regular file");
  if (owner == Owner::root_or_user && status.st_uid != 0 && status.st_uid != ::geteuid()) {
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
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw system_error(path, "cannot read");
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    // The file may have grown since it was looked at.
    if (text.size() > kMaxSettingsBytes) throw too_large();
  }
}

void replace_settings_file(const fs::path& path, std::string_view text) {
  // A file that the next start would refuse would lose every setting, not just this one.
  if (text.size() > kMaxSettingsBytes) {
    throw std::runtime_error(path.string() + ": the settings would be larger than 1 MiB");
  }
  fs::path target = file_behind_links(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  const bool regular = exists && S_ISREG(old.st_mode);
  // A link to anything but a regular file is not followed: the link itself is replaced.
  if (exists && !regular) target = path;
  replace_with(target, regular ? std::optional<mode_t>(old.st_mode & 07777) : std::nullopt,
               [&](int fd) { write_all(fd, text.data(), text.size(), target); });
}

std::optional<fs::path> keep_unloadable(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  const fs::path kept = path.string() + ".bad";
  // A second name for the same file, made under a name nobody can guess and renamed over
  // any older one: the save that follows gives the settings file's name to a new file and
  // leaves this one alone. Where no second name can be made (another file system), a copy.
  const fs::path temporary = path.string() + kKeepInfix + random_suffix();
  if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    if (::rename(temporary.c_str(), kept.c_str()) != 0) {
      const auto error = system_error(kept, "cannot keep the file");
      ::unlink(temporary.c_str());
      throw error;
    }
    return kept;
  }
  Descriptor source(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (source.get() < 0) throw system_error(path, "cannot keep the file");
  replace_with(kept, status.st_mode & 07777, [&](int fd) {
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(source.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw system_error(path, "cannot keep the file");
      if (got == 0) return;
      write_all(fd, buffer, static_cast<std::size_t>(got), kept);
    }
  });
  return kept;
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
  const struct {
    fs::path folder;
    std::string prefix;
    bool locked;
  } kinds[] = {
      {target.parent_path(), target.filename().string() + kSaveInfix, true},
      {path.parent_path(), path.filename().string() + kKeepInfix, false},
  };
  for (const auto& kind : kinds) {
    for (const auto& entry : fs::directory_iterator(kind.folder, error)) {
      if (!is_own_temporary(entry.path().filename().string(), kind.prefix)) continue;
      Descriptor file(::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      struct stat status {};
      if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        continue;
      }
      // A save holds its file locked from its creation, and writes only once it holds the
      // lock; an empty file may be one whose save has not taken the lock yet.
      if (kind.locked && ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
      if ((kind.locked && status.st_size > 0) || old_enough(status)) {
        ::unlink(entry.path().c_str());
      }
    }
  }
}
