// SPDX-License-Identifier: MIT
#include "audio/reported_latency.h"

#include <SDL.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Readings taken for one placement; their median stands.
constexpr std::size_t kReadings = 7;

// What the server answered of this process's stream.
struct Answer {
  bool done = false;
  // Stays zero when no stream of this process was listed, which _read_once takes as no reading.
  std::chrono::microseconds delay{0};
};

// Runs once for each stream the server lists, then a last time with eol nonzero, when info must
// not be read; a negative eol, an error, also ends the wait.
void on_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* data) {
  auto& answer = *static_cast<Answer*>(data);
  if (eol != 0) {
    answer.done = true;
    return;
  }
  const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
  if (pid && std::to_string(::getpid()) == pid) {
    answer.delay = std::chrono::microseconds(info->buffer_usec + info->sink_usec);
  }
}

}  // namespace

ReportedLatency::ReportedLatency() : _loop(pa_mainloop_new()) {}

// The context goes before the loop, whose API it runs on; either may be null if connect gave up
// early.
ReportedLatency::~ReportedLatency() {
  if (_context) {
    pa_context_disconnect(_context);
    pa_context_unref(_context);
  }
  if (_loop) pa_mainloop_free(_loop);
}

// Gives null on any failure, and the unique_ptr then releases whatever had been set up.
std::unique_ptr<ReportedLatency> ReportedLatency::connect(Clock::time_point deadline) {
  const char* driver = SDL_GetCurrentAudioDriver();
  if (!driver || std::string_view(driver) != "pulseaudio") return nullptr;
  std::unique_ptr<ReportedLatency> latency(new ReportedLatency());
  if (!latency->_loop) return nullptr;
  latency->_context = pa_context_new(pa_mainloop_get_api(latency->_loop), "Tolvane");
  pa_context* context = latency->_context;
  // The server that SDL's driver found, by the same search: PULSE_SERVER, then the default.
  if (!context || pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return nullptr;
  }
  // A failed or terminated context also counts as settled, so a refusal ends the wait before the
  // deadline; the state is therefore checked again below.
  const auto settled = [context] {
    const pa_context_state_t state = pa_context_get_state(context);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  };
  if (!latency->_run_until(settled, deadline) ||
      pa_context_get_state(context) != PA_CONTEXT_READY) {
    return nullptr;
  }
  return latency;
}

// Drives the loop on the calling thread, so callbacks run only in here. The condition is tested
// before the deadline, so one already met succeeds even when late.
template <class Done>
bool ReportedLatency::_run_until(const Done& done, Clock::time_point deadline) {
  while (!done()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left <= 0us) return false;
    // Waits at most 10 ms a turn, which also keeps the microsecond count within an int.
    if (pa_mainloop_prepare(
            _loop, static_cast<int>(std::min<std::chrono::microseconds>(left, 10ms).count())) < 0 ||
        pa_mainloop_poll(_loop) < 0 || pa_mainloop_dispatch(_loop) < 0) {
      return false;
    }
  }
  return true;
}

std::optional<ReportedLatency::Clock::time_point> ReportedLatency::_read_once(
    const AudioOutput& output, Clock::time_point deadline) {
  Answer answer;
  const std::int64_t mixed = output.frames();
  const Clock::time_point asked = Clock::now();
  pa_operation* operation = pa_context_get_sink_input_info_list(_context, on_sink_input, &answer);
  if (!operation) return std::nullopt;
  const bool answered = _run_until([&answer] { return answer.done; }, deadline);
  // The callback writes to answer on this stack frame, so it must not run after the return.
  if (!answered) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  const Clock::time_point received = Clock::now();
  // The frame heard when the server answered is what the mixer had made less what the server
  // and its sink still held; which moment between asking and the answer it was is not told.
  if (!answered || answer.delay == 0us || output.frames() != mixed) return std::nullopt;
  // With asked at 1000 ms, received at 1004 ms, 500 ms mixed and a delay of 80 ms, frame 0 was
  // heard at 1002 - 500 + 80 = 582 ms.
  return asked + (received - asked) / 2 - frames_time(mixed) + answer.delay;
}

std::optional<ReportedLatency::Clock::time_point> ReportedLatency::heard_start(
    const AudioOutput& output, Clock::time_point deadline) {
  std::vector<Clock::time_point> starts;
  // Up to 14 tries for 7 readings, as a chunk mixed during a query voids that try.
  for (std::size_t tries = 0; tries < 2 * kReadings && starts.size() < kReadings; ++tries) {
    if (const auto start = _read_once(output, deadline)) starts.push_back(*start);
  }
  // At least 4 readings are needed; of exactly 4, the third smallest is returned.
  if (starts.size() < kReadings / 2 + 1) return std::nullopt;
  std::nth_element(starts.begin(), starts.begin() + starts.size() / 2, starts.end());
  return starts[starts.size() / 2];
}
