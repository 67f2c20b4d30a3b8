// SPDX-License-Identifier: MIT
#include "app/running_clock.h"

#include <unistd.h>

#include <string>
#include <system_error>

#include "messages/standard_streams.h"
#include "settings/settings_file.h"
#include "tk/window_activation.h"

// Picks the window to raise by the folder its process's program lies in, then prints one line
// whether or not a window was raised.
void hand_over_to_running_clock(const std::filesystem::path& folder) {
  // The running clock is the one whose program file lies in the same folder.
  const auto runs_from_folder = [&folder](pid_t pid) {
    // The link of a process that has ended cannot be read; that counts as no match and throws
    // nothing.
    std::error_code error;
    const auto program =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && program.parent_path() == folder;
  };
  const bool raised = tk::activate_window("Tolvane", runs_from_folder);
  print_line(STDERR_FILENO, "tolvane: already running with the settings in " +
                                settings_file_in(folder).string() +
                                (raised ? "; its window is brought to the front" : ""));
}
