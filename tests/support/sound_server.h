// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

// A private PulseAudio server with one null sink, "nullsink", at 44.1 kHz stereo, listening on
// a socket of its own; clients reach it through PULSE_SERVER=address(). It can be ended and
// started again on the same socket, as a desktop's sound server restarts after an update.
class PulseServer {
 public:
  // The null sink, or in its place a pipe sink that writes to card_fifo() whenever the pipe has
  // room, as a sound card's driver feeds the card, and reports what the pipe holds as its
  // latency (see SinkRecorder::SoundCard).
  enum class Sink { kNull, kCard };

  // With `suspend_on_idle`, the sink suspends one second after its last stream ends. A
  // suspended sink's monitor delivers nothing, so tests that record leave it off.
  explicit PulseServer(bool suspend_on_idle = false, Sink sink = Sink::kNull);
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;
  ~PulseServer();

  const std::string& address() const { return _address; }
  std::filesystem::path card_fifo() const { return _folder.path() / "card"; }
  pid_t pid() const;
  void start();
  void stop();

 private:
  TempFolder _folder;
  bool _suspend_on_idle;
  Sink _sink;
  std::string _address;
  std::unique_ptr<ChildProcess> _server;
};

// PipeWire with its PulseAudio layer, a session bus and a session manager of their own, and
// a null sink "nullsink" made the default; PULSE_SERVER=address() reaches it.
class PipeWireServer {
 public:
  // As Debian ships it, the graph runs at 48 kHz with a period of 1024 frames, which it lowers
  // for clients that ask for little latency. Pinned, it runs at the null sink's 44.1 kHz with
  // a period of 512 frames: left to lower its period, PipeWire runs dry on a loaded machine
  // for clients that ask for little latency, and every sample of a recording can be checked.
  enum class Graph { kPinned, kAsShipped };

  explicit PipeWireServer(Graph graph = Graph::kPinned);
  PipeWireServer(const PipeWireServer&) = delete;
  PipeWireServer& operator=(const PipeWireServer&) = delete;
  ~PipeWireServer();

  const std::string& address() const { return _address; }
  // The processes that make up the server, for their CPU time.
  std::vector<pid_t> pids() const;
  // The PulseAudio layer, the one process that clients such as the clock speak to.
  pid_t pulse_layer_pid() const;

 private:
  TempFolder _folder;
  std::string _address;
  std::vector<std::unique_ptr<ChildProcess>> _processes;
};

// For the scope of a test, a player made in the test's own process plays to the server at
// `address` as the clock's process setup has it play: through SDL's PulseAudio driver, with
// the latency the clock's stream asks for.
class PlayerEnvironment {
 public:
  explicit PlayerEnvironment(const std::string& address);

 private:
  ScopedEnv _driver;
  ScopedEnv _address;
  ScopedEnv _latency;
};

// Runs pactl against the server at `address`; its status and what it printed.
struct PactlResult {
  int status;
  std::string output;
};
PactlResult pactl(const std::string& address, const std::vector<std::string>& arguments);

// Whether a client plays into the server at `address`: the recorder only records.
bool played_into(const std::string& address);
// Waits up to `timeout` until no client plays into the server at `address`; whether none does.
bool wait_until_unused(const std::string& address, std::chrono::milliseconds timeout);

// "RUNNING", "IDLE" or "SUSPENDED", as pactl reports the null sink of the server at `address`.
std::string sink_state(const std::string& address);
