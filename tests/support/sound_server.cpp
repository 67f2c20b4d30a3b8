// SPDX-License-Identifier: MIT
#include "tests/support/sound_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "audio/timing.h"
#include "tests/support/poll.h"

namespace {

using namespace std::chrono_literals;

// Each process writes its output into a folder of its own.
std::string output_folder(const TempFolder& folder, const std::string& name) {
  const auto path = folder.path() / name;
  std::filesystem::create_directories(path);
  return path.string();
}

// A server's own folders: a runtime folder only its user may enter, as XDG_RUNTIME_DIR is.
ChildProcess::Environment server_environment(const TempFolder& folder) {
  const auto run = folder.path() / "run";
  std::filesystem::create_directories(run);
  // This replaces whatever mode the umask left with 0700, so that group and others have no access.
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(folder.path() / "home");
  return {{"XDG_RUNTIME_DIR", run.string()},
          {"HOME", (folder.path() / "home").string()},
          {"PULSE_SERVER", std::nullopt},
          {"DISPLAY", std::nullopt}};
}

// Whether a server listens on the socket at `path`.
bool accepts(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  // A name that fills sun_path would leave no room for the terminating null. copy() writes none
  // itself; the zeroed address supplies it.
  if (name.size() >= sizeof address.sun_path) return false;
  name.copy(address.sun_path, name.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The socket's file can exist before its server listens, and connect() is refused until then, so
  // this tells more than a look for the file would.
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Ends `process`, one part of the rig. One that has already ended by itself is the rig's
// failure, not the clock's: the test fails with a line that says so, whatever else it found.
void end_rig_part(ChildProcess& process, const std::string& name) {
  if (const auto status = process.wait(0ms)) {
    const std::string said = process.standard_error();
    ADD_FAILURE() << "the rig's " << name << " ended by itself during the test, with status "
                  << *status << "; what it said last: "
                  << said.substr(said.size() > 2000 ? said.size() - 2000 : 0);
    return;
  }
  kill(process.pid(), SIGTERM);
  if (!process.wait(10s)) kill(process.pid(), SIGKILL);
}

void wait_until_answering(const std::string& address, const ChildProcess& server) {
  // An answer to "pactl info" shows that the server handles requests, where an open socket alone
  // would not. If none comes, what the server printed goes into the exception, since its output
  // folder goes with the test.
  if (!poll_until([&] { return pactl(address, {"info"}).status == 0; }, 20s, 20ms)) {
    throw std::runtime_error("the sound server did not start: " + server.standard_error());
  }
}

}  // namespace

// SDL and the PulseAudio client library read these variables when they open a stream's connection,
// so this object must exist before the test makes its player.
PlayerEnvironment::PlayerEnvironment(const std::string& address)
    : _driver("SDL_AUDIODRIVER", "pulseaudio"),
      _address("PULSE_SERVER", address),
      _latency("PULSE_LATENCY_MSEC", std::to_string(audio_timing::kLatencyMs)) {}

PactlResult pactl(const std::string& address, const std::vector<std::string>& arguments) {
  // Each call has an output folder of its own, so calls from several threads cannot mix their
  // output. The folder goes when the function returns, after the result has been read from it.
  const TempFolder output;
  std::vector<std::string> command{"pactl", "--server=" + address};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ChildProcess child(command, {}, output.path().string());
  const auto status = child.wait(20s);
  // A pactl that has not ended within 20 s gives the status -1, which callers see as a failure
  // like any other.
  return {status.value_or(-1), child.standard_output()};
}

// The address is built from the folder's path, which works because _folder is declared before
// _address and so is made first.
PulseServer::PulseServer(bool suspend_on_idle, Sink sink)
    : _suspend_on_idle(suspend_on_idle),
      _sink(sink),
      _address("unix:" + (_folder.path() / "native").string()) {
  // The pipe is made here and not in start(), which runs again after a stop(): mkfifo fails on a
  // path that already exists.
  if (_sink == Sink::kCard && mkfifo(card_fifo().c_str(), 0600) != 0) {
    throw std::runtime_error("cannot make " + card_fifo().string());
  }
  // start() returns once the server answers and throws if it does not, so a constructed server can
  // be used at once.
  start();
}

PulseServer::~PulseServer() {
  stop();
}

// The result is -1 while the server is stopped. Check for it before passing the result to kill(),
// which takes -1 to mean every process the caller may signal.
pid_t PulseServer::pid() const {
  return _server ? _server->pid() : -1;
}

void PulseServer::start() {
  std::vector<std::string> command{
      "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
      "--log-target=stderr",
      // Without it, a server that a loaded machine keeps busy for a few seconds ends itself.
      "--no-cpu-limit",
      // PulseAudio 16 can abort on its own assertion when a client's memfd blocks are handed
      // on (memblock.c:780, its issue 824); POSIX shared memory still carries the sound.
      "--enable-memfd=no", "-L",
      _sink == Sink::kNull
          ? "module-null-sink sink_name=nullsink rate=44100 channels=2"
          : "module-pipe-sink sink_name=card rate=44100 channels=2 format=s16le file=" +
                card_fifo().string(),
      "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + _address.substr(5)};
  if (_suspend_on_idle) command.insert(command.end(), {"-L", "module-suspend-on-idle timeout=1"});
  _server = std::make_unique<ChildProcess>(command, server_environment(_folder),
                                           output_folder(_folder, "pulseaudio"));
  wait_until_answering(_address, *_server);
}

void PulseServer::stop() {
  if (!_server) return;
  end_rig_part(*_server, "PulseAudio server");
  _server.reset();
}

std::string sink_state(const std::string& address) {
  // A short line has seven words, because the sample format takes three: "0 nullsink
  // module-null-sink.c s16le 2ch 44100Hz IDLE". Reading word by word depends on that count; one
  // word more or less would shift every later sink.
  std::istringstream sinks(pactl(address, {"list", "sinks", "short"}).output);
  std::string index, name, driver, format, channels, rate, state;
  while (sinks >> index >> name >> driver >> format >> channels >> rate >> state) {
    if (name == "nullsink") return state;
  }
  // A server without a sink called "nullsink", such as one with the card's pipe sink, gives an
  // empty state.
  return "";
}

bool played_into(const std::string& address) {
  return !pactl(address, {"list", "sink-inputs", "short"}).output.empty();
}

bool wait_until_unused(const std::string& address, std::chrono::milliseconds timeout) {
  return poll_until([&address] { return !played_into(address); }, timeout, 50ms);
}

PipeWireServer::PipeWireServer(Graph graph) {
  // This environment grows as the constructor goes on, and each process gets it as it stands when
  // started. The configuration folder must be in it before the first process, and the bus address
  // before PipeWire and the session manager.
  auto environment = server_environment(_folder);
  const auto config = _folder.path() / "config";
  if (graph == Graph::kPinned) {
    std::filesystem::create_directories(config / "pipewire" / "pipewire.conf.d");
    // The stream is a temporary, so the file is written out and closed by the end of the
    // statement, before PipeWire starts and reads it.
    std::ofstream(config / "pipewire" / "pipewire.conf.d" / "rate.conf")
        << "context.properties = { default.clock.rate = 44100 default.clock.allowed-rates = "
           "[ 44100 ] default.clock.quantum = 512 default.clock.min-quantum = 512 }\n";
  }
  // No Bluetooth: its monitor asks logind for the seat, and WirePlumber gives up where
  // logind is not running, as in a bare container.
  std::filesystem::create_directories(config / "wireplumber" / "bluetooth.lua.d");
  std::ofstream(config / "wireplumber" / "bluetooth.lua.d" / "60-no-bluetooth.lua")
      << "bluez_monitor.enabled = false\n";
  environment["XDG_CONFIG_HOME"] = config.string();
  _address = "unix:" + (_folder.path() / "run" / "pulse" / "native").string();

  // The session bus prints its address once it listens.
  const std::string bus_output = output_folder(_folder, "dbus");
  // The order in _processes matters, as later code counts on it: 0 is the bus, 1 PipeWire, 2 the
  // session manager and 3 the PulseAudio layer.
  _processes.push_back(std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
      environment, bus_output));
  std::string bus;
  const auto listening = [&] {
    // The output is read while the bus may still be writing it; the newline shows that the address
    // is complete.
    return (bus = _processes.back()->standard_output()).find('\n') != std::string::npos;
  };
  if (!poll_until(listening, 20s)) throw std::runtime_error("no session bus");
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus.substr(0, bus.find('\n'));

  // The session manager gives up at once if PipeWire does not answer yet, as on a busy machine.
  for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse"}) {
    _processes.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{program}, environment, output_folder(_folder, program)));
    // A size of 2 means that PipeWire has just been added after the bus, so the wait happens once,
    // before the session manager starts.
    if (_processes.size() == 2 &&
        !poll_until([&] { return accepts(_folder.path() / "run" / "pipewire-0"); }, 20s, 20ms)) {
      throw std::runtime_error("PipeWire did not start: " + _processes[1]->standard_error());
    }
  }
  wait_until_answering(_address, *_processes.back());
  // As shipped, the sink takes the graph's rate, as a sound card does.
  std::vector<std::string> null_sink{"load-module", "module-null-sink", "sink_name=nullsink",
                                     "channels=2"};
  if (graph == Graph::kPinned) null_sink.push_back("rate=44100");
  pactl(_address, null_sink);
  // The session manager links each new stream to the default sink, and only it keeps the
  // default: once the default is the null sink, a stream can play. On a slow machine it may
  // come up well after the PulseAudio layer answers.
  const ChildProcess& session_manager = *_processes[2];
  // Each try sets the default again, since a request made before the session manager is up may
  // have no effect. Reading it back is the proof, and pactl ends the name with a newline.
  const auto default_is_null_sink = [this] {
    pactl(_address, {"set-default-sink", "nullsink"});
    return pactl(_address, {"get-default-sink"}).output == "nullsink\n";
  };
  if (!poll_until(default_is_null_sink, 30s, 50ms)) {
    throw std::runtime_error("no session manager took the null sink: " +
                             session_manager.standard_error());
  }
}

PipeWireServer::~PipeWireServer() {
  const char* names[] = {"session bus", "PipeWire", "WirePlumber", "pipewire-pulse"};
  for (std::size_t i = _processes.size(); i-- > 0;) end_rig_part(*_processes[i], names[i]);
}

std::vector<pid_t> PipeWireServer::pids() const {
  std::vector<pid_t> pids;
  for (const auto& process : _processes) pids.push_back(process->pid());
  return pids;
}

pid_t PipeWireServer::pulse_layer_pid() const {
  return _processes.back()->pid();
}
