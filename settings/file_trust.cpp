// SPDX-License-Identifier: MIT
#include "settings/file_trust.h"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Whether someone other than `user` and root may write `folder`; `above` when it holds another
// folder that is looked at, whose name the sticky bit keeps.
bool others_may_write(const fs::path& folder, uid_t user, bool above) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return false;
  if (status.st_uid != user && status.st_uid != 0) return true;
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0) return false;
  return !(above && (status.st_mode & S_ISVTX));
}

}  // namespace

std::optional<fs::path> writable_by_others(const fs::path& folder, uid_t user) {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(folder, error);
  for (const fs::path& named : {folder, error ? folder : resolved}) {
    bool above = false;
    for (fs::path at = named; !at.empty(); at = at.parent_path()) {
      if (others_may_write(at, user, above)) return at;
      if (at == at.parent_path()) break;
      above = true;
    }
  }
  return std::nullopt;
}

bool trusted_link(const fs::path& path, uid_t user) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && (status.st_uid == user || status.st_uid == 0) &&
         !writable_by_others(path.parent_path(), user);
}
