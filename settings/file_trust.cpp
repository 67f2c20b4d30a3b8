// SPDX-License-Identifier: MIT
#include "settings/file_trust.h"

#include <sys/stat.h>

#include <deque>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows in one path.
constexpr int kMostLinks = 40;

bool owned_by(const struct stat& status, uid_t user) {
  return status.st_uid == user || status.st_uid == 0;
}

bool group_or_others_may_write(const struct stat& status) {
  return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Whether someone other than `user` and root may change what the folder of `status` holds;
// `on_the_way` when it holds a further name of the walk, which the sticky bit keeps.
bool others_may_write(const struct stat& status, uid_t user, bool on_the_way) {
  if (!owned_by(status, user)) return true;
  if (!group_or_others_may_write(status)) return false;
  return !(on_the_way && (status.st_mode & S_ISVTX));
}

}  // namespace

std::optional<fs::path> writable_by_others(const fs::path& folder, uid_t user) {
  std::error_code error;
  const fs::path absolute = fs::absolute(folder, error);
  if (error) return std::nullopt;
  std::deque<fs::path> names(std::next(absolute.begin()), absolute.end());
  // Each link is judged where it lies, and its target walked in its place: a folder that a link
  // leads to is as safe as every name on the way to it.
  const auto walk = [&names](const fs::path& from, const fs::path& target) {
    names.insert(names.begin(), target.begin(), target.end());
    if (target.is_absolute()) names.pop_front();
    return target.is_absolute() ? fs::path("/") : from;
  };
  fs::path at = "/";
  struct stat holder {};
  if (::lstat("/", &holder) != 0) return std::nullopt;
  int links = 0;
  for (;;) {
    while (!names.empty() && (names.front().empty() || names.front() == ".")) names.pop_front();
    if (others_may_write(holder, user, !names.empty())) return at;
    if (names.empty()) return std::nullopt;
    const fs::path name = names.front();
    names.pop_front();
    if (name == "..") {
      at = at.parent_path();
      if (::lstat(at.c_str(), &holder) != 0) return std::nullopt;
      continue;
    }
    const fs::path next = at / name;
    struct stat status {};
    if (::lstat(next.c_str(), &status) != 0) return std::nullopt;
    if (S_ISLNK(status.st_mode)) {
      if (!owned_by(status, user) && group_or_others_may_write(holder)) return next;
      const fs::path target = fs::read_symlink(next, error);
      if (error || ++links > kMostLinks) return next;
      at = walk(at, target);
      if (::lstat(at.c_str(), &holder) != 0) return std::nullopt;
      continue;
    }
    if (!S_ISDIR(status.st_mode)) return std::nullopt;
    at = next;
    holder = status;
  }
}

bool trusted_link(const fs::path& path, uid_t user) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && owned_by(status, user) &&
         !writable_by_others(path.parent_path(), user);
}
