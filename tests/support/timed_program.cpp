// SPDX-License-Identifier: MIT
#include "tests/support/timed_program.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/time_zone.h"

namespace {

using namespace std::chrono_literals;

}  // namespace

// Exactly one of pulse and pipewire is non-null, and both are declared before recorder because its
// initializer takes the server's address or card pipe from them.
TimedProgram::TimedProgram(int second, Server server)
    : pulse(server == Server::kPipeWire
                ? nullptr
                : std::make_unique<PulseServer>(false, server == Server::kSoundCard
                                                           ? PulseServer::Sink::kCard
                                                           : PulseServer::Sink::kNull)),
      pipewire(server == Server::kPipeWire
                   ? std::make_unique<PipeWireServer>(PipeWireServer::Graph::kAsShipped)
                   : nullptr),
      recorder(server == Server::kSoundCard
                   ? SinkRecorder(SinkRecorder::SoundCard{pulse->card_fifo()})
                   : SinkRecorder(pulse ? pulse->address() : pipewire->address())),
      clock(at_7(29, 10), folder.path() / "offset") {
  auto environment = clock.environment();
  environment["TZ"] = "UTC";
  environment["SDL_AUDIODRIVER"] = "pulseaudio";
  environment["PULSE_SERVER"] = pulse ? pulse->address() : pipewire->address();
  environment["DISPLAY"] = display.display();
  program = std::make_unique<ChildProcess>(install_program(folder, kEveryMinute), environment,
                                           folder.path());
  window = x.wait_viewable("Tolvane", 30s);
  // The clock is set up from 07:29:10, 50 s short of the next due chime, which leaves room for the
  // 30 s wait above. With no window it is never stepped, and started_before() then returns false.
  if (window) step_to(at_7(29, second));
}

// Without a window no close request is sent, yet the exit status and output are still checked. A
// test sets expected_output before the object goes out of scope.
TimedProgram::~TimedProgram() {
  if (window) x.send_delete_window(*window);
  EXPECT_EQ(program->wait(10s), 0) << program->standard_error();
  EXPECT_EQ(program->standard_output(), expected_output);
}

Instant at_7(int minute, int second, int millisecond) {
  return local_instant(2026, 6, 1, 7, minute, second, millisecond);
}

void TimedProgram::wait_until(Instant fake) const {
  std::this_thread::sleep_until(real(fake));
}

bool TimedProgram::started_before(Instant fake) const {
  return window && std::chrono::system_clock::now() < real(fake);
}

void TimedProgram::step_to(Instant fake) {
  // The step is a difference: from 07:29:10 to 07:29:50 it is +40 s, and an earlier target gives a
  // negative one.
  clock.step(fake - clock.now());
}

std::vector<std::pair<std::size_t, Instant>> TimedProgram::onsets_between(Instant from,
                                                                          Instant to) const {
  std::vector<std::pair<std::size_t, Instant>> found;
  for (const std::size_t onset : chime_onsets(recorder.left_samples())) {
    const Instant heard = recorder.time_of(onset);
    // The span is half-open, so an onset exactly at `to` belongs to the next span and adjacent
    // spans never count it twice.
    if (heard >= from && heard < to) found.emplace_back(onset, heard);
  }
  return found;
}
