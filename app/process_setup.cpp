// SPDX-License-Identifier: MIT
#include "app/process_setup.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "messages/standard_streams.h"

namespace {

// libpulse reads a stream's properties from PULSE_PROP ("key=value ...") and from one
// variable per key; the one variable would override what the user put in the other.
void set_stream_property(const char* key, const char* value) {
  const char* user = std::getenv("PULSE_PROP");
  if (user && std::strstr(user, key)) return;
  setenv((std::string("PULSE_PROP_") + key).c_str(), value, 0);
}

}  // namespace

void set_up_process() {
  // A pipe that nobody reads must not freeze the window.
  keep_standard_streams_from_blocking();

  // Xlib's input method parses the locale's whole Compose table each time Tk opens it, for
  // entries that take digits and a colon. With an empty table a Compose key sequence types
  // nothing in them; every other key types as before.
  setenv("XCOMPOSEFILE", "/dev/null", 0);

  // SDL's start of audio connects to the session bus, which the sound never uses. With none
  // set, libdbus searches every PATH folder for dbus-launch and may start a bus that outlives
  // the clock; an address of no known kind fails at once. What is lost: without a session
  // bus, SDL cannot ask rtkit to raise its audio thread's priority.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);

  // The sound server's volume mixer lists the chime as "Tolvane: Chime", with the launcher's
  // icon, and remembers its volume under that name. No media.role is given: with "event" the
  // chime would follow the desktop's "System Sounds" slider, be muted with it, and lose a
  // volume of its own.
  setenv("SDL_APP_NAME", "Tolvane", 0);
  setenv("SDL_AUDIO_DEVICE_STREAM_NAME", "Chime", 0);
  set_stream_property("application.icon_name", TOLVANE_APP_ID);
  set_stream_property("application.id", TOLVANE_APP_ID);
}
