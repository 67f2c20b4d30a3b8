// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

// Whom the file system lets change what a folder holds: whoever may write the folder, or a
// folder above it, can put a file or a link of their own in its place.

// The first of `folder` and the folders above it, as named and with its links resolved, that
// someone other than `user` and root may write: one owned by another user, or one that is group-
// or other-writable, but for a folder above with the sticky bit, in which only the owner of a
// name may remove or replace it. None if there is none.
std::optional<std::filesystem::path> writable_by_others(const std::filesystem::path& folder,
                                                        uid_t user);

// Whether the link at `path` may be followed for `user`: `user` or root made it, and no one else
// may write the folder it lies in.
bool trusted_link(const std::filesystem::path& path, uid_t user);
