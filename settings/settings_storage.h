// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The settings file on disk: read without hanging or flooding memory, replaced so that no
// crash and no other user's doing can lose or misplace what it holds. A settings file that is
// a symbolic link is read and written through the link, in the folder of the file it leads to,
// where the user or root made the link in a folder no one else may write (trusted_link);
// another link is neither read through nor written through.

// The largest settings file read; no real one comes near it.
constexpr std::size_t kMaxSettingsBytes = 1 << 20;

// Whose settings file is taken: a user's own is; a file that stands for other users' settings
// is taken only from its owner, root or the user, so that nobody else can set their schedule.
enum class Owner { kAnyone, kRootOrUser };

// A settings file that is there but could not be opened or read: nothing is known of what it
// holds, so nothing may take its place.
class UnreadableFile : public std::runtime_error {
 public:
  UnreadableFile(const std::filesystem::path& path, const std::string& reason)
      : std::runtime_error(path.string() + ": " + reason), _reason(reason) {}
  // What failed, without the path.
  const std::string& reason() const { return _reason; }

 private:
  std::string _reason;
};

// The whole content of `path`, or none if there is no such file. Anything but a regular file
// of at most kMaxSettingsBytes, owned as `owner` accepts, is refused with std::runtime_error.
// A file that cannot be opened or read throws UnreadableFile; where the reason says nothing
// about the file (an I/O error, a stale or timed-out network file, too many open files, no
// memory, an interrupted call), the read is tried once more after a moment first.
std::optional<std::string> read_settings_file(const std::filesystem::path& path,
                                              Owner owner = Owner::kAnyone);

// The file that a settings path stands for: itself, or where its chain of links leads, whether
// or not a file lies there yet; a link that is not followed ends the chain.
std::filesystem::path file_behind_links(const std::filesystem::path& path);

// Replaces the file at `path` with `text` so that a crash, a kill or a full disk at any moment
// leaves either the old file or the new one, whole: the text goes to a new file beside it,
// created under a name nobody can guess and never through a link, synced, given the old
// file's permissions and renamed over the old one. A link to a regular file, or to none, is
// written through; any other link is replaced. Throws std::runtime_error on failure, leaving
// the old file as it was; a text longer than kMaxSettingsBytes, which no load would take back,
// is refused.
void replace_settings_file(const std::filesystem::path& path, std::string_view text);

// Keeps a copy of the regular file at `path`, whose content could not be loaded, beside it as
// `path`.bad, or `path`.bad.1 and so on where earlier copies stand, readable by the user alone,
// so that the next save does not take it away; returns that name, or none if there is no
// regular file to keep. Throws std::runtime_error if it cannot be kept.
std::optional<std::filesystem::path> keep_unloadable(const std::filesystem::path& path);

// Removes what saves of `path` that were killed left behind: only the temporary files that
// replace_settings_file makes, and only those that no save is still writing.
void remove_leftover_saves(const std::filesystem::path& path);
