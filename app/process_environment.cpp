// SPDX-License-Identifier: MIT
#include "app/process_environment.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// libpulse reads a stream's properties from PULSE_PROP ("key=value ...") and from one
// variable per key; the one variable would override what the user put in the other.
void set_stream_property(const char* key, const char* value) {
  const char* user = std::getenv("PULSE_PROP");
  if (user && std::strstr(user, key)) return;
  setenv((std::string("PULSE_PROP_") + key).c_str(), value, 0);
}

}  // namespace

void describe_process_to_libraries() {
  // The sound server's volume mixer lists the chime as "Tolvane: Chime", with the launcher's
  // icon, and remembers its volume under that name. No media.role is given: with "event" the
  // chime would follow the desktop's "System Sounds" slider, be muted with it, and lose a
  // volume of its own.
  setenv("SDL_APP_NAME", "Tolvane", 0);
  setenv("SDL_AUDIO_DEVICE_STREAM_NAME", "Chime", 0);
  set_stream_property("application.icon_name", TOLVANE_APP_ID);
  set_stream_property("application.id", TOLVANE_APP_ID);
}
