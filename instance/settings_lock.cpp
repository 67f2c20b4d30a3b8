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
#include <string>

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

// A folder, not a link to one, that belongs to the user and that nobody else may enter.
bool is_private_folder(const fs::path& folder) {
  struct stat status {};
  return folder.is_absolute() && ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// A later start reads whose lock it is; one that finds no id, as after a failed write, waits
// for the lock instead.
void write_holder(int fd, const std::string& text) {
  if (::ftruncate(fd, 0) == 0 && !text.empty()) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
  }
}

// Where the lock for `settings_file` lies, given $XDG_RUNTIME_DIR `runtime_folder` (null where
// unset), which counts only where it is the user's own and theirs alone; none where no such
// folder can be had.
std::optional<fs::path> lock_path(const fs::path& settings_file, const char* runtime_folder) {
  fs::path folder = runtime_folder ? runtime_folder : "";
  if (!is_private_folder(folder)) {
    folder = "/tmp/tolvane-" + std::to_string(::geteuid());
    // Made for the user alone; one that another user made first is not theirs and is refused.
    ::mkdir(folder.c_str(), 0700);
    if (!is_private_folder(folder)) return std::nullopt;
  }
  return folder / name_for(resolved(settings_file).string());
}

}  // namespace

SettingsLock::SettingsLock(const fs::path& settings_file) {
  const auto path = lock_path(settings_file, std::getenv("XDG_RUNTIME_DIR"));
  if (path) _fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat status {};
  if (_fd >= 0 &&
      (::fstat(_fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())) {
    ::close(_fd);
    _fd = -1;
  }
  _held = _fd < 0;
  try_take();
}

SettingsLock::~SettingsLock() {
  if (_fd >= 0) ::close(_fd);
}

bool SettingsLock::try_take() {
  if (_held) return true;
  // A file system without locks runs the clock unguarded.
  if (::flock(_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
  _held = true;
  write_holder(_fd, std::to_string(::getpid()) + "\n");
  return true;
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
