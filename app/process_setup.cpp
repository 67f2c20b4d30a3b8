// SPDX-License-Identifier: MIT
#include "app/process_setup.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "audio/timing.h"
#include "messages/standard_streams.h"

namespace {

// Whether the session has a desktop sound server: one named by PULSE_SERVER, or the socket of
// PulseAudio or of PipeWire in the runtime folder.
bool desktop_sound_server() {
  const char* server = std::getenv("PULSE_SERVER");
  if (server && *server) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  const std::filesystem::path folder(runtime);
  std::error_code error;
  return std::filesystem::exists(folder / "pulse" / "native", error) ||
         std::filesystem::exists(folder / "pipewire-0", error);
}

// libpulse reads a stream's properties from PULSE_PROP ("key=value ...") and from one
// variable per key; the one variable would override what the user put in the other.
void set_stream_property(const char* key, const char* value) {
  const char* user = std::getenv("PULSE_PROP");
  if (user && std::strstr(user, key)) return;
  setenv((std::string("PULSE_PROP_") + key).c_str(), value, 0);
}

}  // namespace

void set_up_process() {
  // A launcher may start the clock with a standard stream closed: the lock file would take its
  // descriptor, and the messages would go into it.
  open_standard_streams();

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

  // Where the session has a sound server, the chime goes only to it: when it is gone, SDL would
  // fall back to ALSA, whose library prints its complaints and whose errors name the wrong
  // thing. Elsewhere SDL's own order stands, so that a machine with plain ALSA still chimes.
  if (desktop_sound_server()) setenv("SDL_AUDIODRIVER", "pulseaudio,pipewire", 0);
  // What the chime's stream asks the server to hold; libpulse reads it when the stream opens.
  setenv("PULSE_LATENCY_MSEC", std::to_string(audio_timing::kLatencyMs).c_str(), 0);

  // The sound server's volume mixer lists the chime as "Tolvane: Chime", with the launcher's
  // icon, and remembers its volume under that name. No media.role is given: with "event" the
  // chime would follow the desktop's "System Sounds" slider, be muted with it, and lose a
  // volume of its own.
  setenv("SDL_APP_NAME", "Tolvane", 0);
  setenv("SDL_AUDIO_DEVICE_STREAM_NAME", "Chime", 0);
  set_stream_property("application.icon_name", TOLVANE_APP_ID);
  set_stream_property("application.id", TOLVANE_APP_ID);
}
