// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

// Whom the file system lets change what a folder holds: whoever may write the folder, or a
// folder on the way to it, can put a file or a link of their own in its place.

// The first place on the way to `folder`, walked from the root one name at a time with every
// link followed as the kernel follows it, that someone other than `user` and root may change:
// a folder owned by another user, or one that is group- or other-writable, but for a folder on
// the way with the sticky bit, in which only the owner of a name may remove or replace it; or
// a link of another user's in a folder that others may write, sticky or not, which that user
// may point elsewhere at any time. None if there is none. A name that does not exist yet ends
// the walk: what the user makes there is theirs.
std::optional<std::filesystem::path> writable_by_others(const std::filesystem::path& folder,
                                                        uid_t user);

// Whether the link at `path` may be followed for `user`: `user` or root made it, and no one else
// may write the folder it lies in.
bool trusted_link(const std::filesystem::path& path, uid_t user);
