// SPDX-License-Identifier: MIT
#include "instance/settings_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "messages/standard_streams.h"
#include "settings/file_trust.h"
#include "settings/settings_storage.h"

namespace fs = std::filesystem;

namespace {

// The settings file itself, wherever the path reaches it from.
fs::path resolved(const fs::path& settings_file) {
  try {
    std::error_code error;
    const fs::path target = fs::weakly_canonical(file_behind_links(settings_file), error);
    if (!error) return target;
  } catch (const std::exception&) {
  }
  return settings_file;
}

// FNV-1a: a short name of fixed length for any path, the same from one build to the next.
std::string name_for(const std::string& text) {
  std::uint64_t hash = 14695981039346656037u;
  for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211u;
  char name[40];
  std::snprintf(name, sizeof name, "tolvane-%016llx.lock", static_cast<unsigned long long>(hash));
  return name;
}

// Why `folder` is not a folder, not a link to one, that belongs to the user and that nobody
// else may enter; none if it is.
std::optional<std::string> not_private(const fs::path& folder) {
  struct stat status {};
  if (!folder.is_absolute()) return folder.string() + ": not an absolute path";
  if (::lstat(folder.c_str(), &status) != 0) {
    return folder.string() + ": " + std::strerror(errno);
  }
  if (!S_ISDIR(status.st_mode)) return folder.string() + ": not a folder";
  if (status.st_uid != ::geteuid()) return folder.string() + ": owned by another user";
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return folder.string() + ": others may enter it";
  }
  // Where another user could move the folder aside and put one of their own in its place.
  if (const auto open = writable_by_others(folder, ::geteuid())) {
    return folder.string() + ": someone else may change what " + open->string() + " holds";
  }
  return std::nullopt;
}

// A later start reads whose lock it is; one that finds no id, as after a failed write, waits
// for the lock instead.
void write_holder(int fd, const std::string& text) {
  if (::ftruncate(fd, 0) == 0 && !text.empty()) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
  }
}

// Where the lock for `settings_file` lies: in $XDG_RUNTIME_DIR `runtime_folder` (null where
// unset), where it is the user's own and theirs alone, or else in a folder of the user's alone
// in $TMPDIR `temporary` or /tmp, made here if missing. Throws std::runtime_error with the
// reason where no such folder can be had.
fs::path lock_path(const fs::path& settings_file, const char* runtime_folder,
                   const char* temporary) {
  fs::path folder = runtime_folder ? runtime_folder : "";
  if (not_private(folder)) {
    const fs::path base = temporary && fs::path(temporary).is_absolute() ? temporary : "/tmp";
    folder = base / ("tolvane-" + std::to_string(::geteuid()));
    // Made for the user alone; one that another user made first is not theirs and is refused.
    ::mkdir(folder.c_str(), 0700);
    if (const auto why = not_private(folder)) throw std::runtime_error(*why);
  }
  return folder / name_for(resolved(settings_file).string());
}

// Opens the lock file at `path`, a regular file of the user's, never through a link, and
// never waiting for a FIFO in its place. Throws std::runtime_error with the reason.
int open_lock_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw std::runtime_error(path.string() + ": " +
                             (errno == ELOOP
                                  ? "a link, which is not followed"
                                  : std::string("cannot open: ") + std::strerror(errno)));
  }
  struct stat status {};
  std::optional<std::string> why;
  if (::fstat(fd, &status) != 0) {
    why = std::string("cannot read: ") + std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    why = "not a regular file";
  } else if (status.st_uid != ::geteuid()) {
    why = "owned by another user";
  }
  if (why) {
    ::close(fd);
    throw std::runtime_error(path.string() + ": " + *why);
  }
  return fd;
}

}  // namespace

SettingsLock::SettingsLock(const fs::path& settings_file) {
  try {
    _path = lock_path(settings_file, std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"));
    _fd = open_lock_file(_path);
  } catch (const std::exception& error) {
    _say_unguarded(error.what());
    return;
  }
  _held = false;
  try_take();
}

void SettingsLock::_say_unguarded(const std::string& why) {
  print_line(STDOUT_FILENO, "Could not guard against a second clock: " + why);
}

SettingsLock::~SettingsLock() {
  if (_fd >= 0) ::close(_fd);
}

bool SettingsLock::try_take() {
  if (_held) return true;
  _held = ::flock(_fd, LOCK_EX | LOCK_NB) == 0;
  if (_held) {
    write_holder(_fd, std::to_string(::getpid()) + "\n");
  } else if (errno != EWOULDBLOCK) {
    // A file system without locks runs the clock unguarded.
    _say_unguarded(_path.string() + ": cannot lock: " + std::strerror(errno));
    _held = true;
  }
  return _held;
}

std::optional<pid_t> SettingsLock::holder() const {
  if (_held || _fd < 0) return std::nullopt;
  char text[24];
  const ssize_t got = ::pread(_fd, text, sizeof text, 0);
  pid_t pid = 0;
  if (got <= 0 || std::from_chars(text, text + got, pid).ec != std::errc() || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

void SettingsLock::mark_closing() {
  if (_held && _fd >= 0) write_holder(_fd, "");
}
