// SPDX-License-Identifier: MIT
#include "tests/support/sink_recorder.h"

#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "tests/support/poll.h"
#include "tests/support/program_under_test.h"

namespace {

// Blocks of 20 ms: PipeWire lowers its whole graph's period to suit the smallest block asked
// for, and below that its other clients ran dry.
constexpr std::size_t kBlockFrames = SinkRecorder::kRate / 50;
constexpr pa_sample_spec kFormat{PA_SAMPLE_S16LE, SinkRecorder::kRate, 2};

bool failed(pa_context_state_t state) {
  return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

bool failed(pa_stream_state_t state) {
  return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

}  // namespace

struct SinkRecorder::Connection {
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (stream) {
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    pa_mainloop_free(loop);
  }

  // Runs the loop until `done` holds; false if the connection fails first.
  template <class Done>
  bool run_until(const Done& done) {
    while (!done()) {
      if (failed(pa_context_get_state(context))) return false;
      if (stream && failed(pa_stream_get_state(stream))) return false;
      if (pa_mainloop_iterate(loop, 1, nullptr) < 0) return false;
    }
    return true;
  }

  std::string error() const {
    return std::string("cannot record: ") +
           (context ? pa_strerror(pa_context_errno(context)) : "no context");
  }

  pa_mainloop* const loop = pa_mainloop_new();
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
};

SinkRecorder::SinkRecorder(const std::string& server_address)
    : _connection(std::make_unique<Connection>()) {
  Connection& connection = *_connection;
  connection.context = pa_context_new(pa_mainloop_get_api(connection.loop), "tolvane test");
  if (!connection.context ||
      pa_context_connect(connection.context, server_address.c_str(), PA_CONTEXT_NOFLAGS, nullptr) <
          0 ||
      !connection.run_until(
          [&] { return pa_context_get_state(connection.context) == PA_CONTEXT_READY; })) {
    throw std::runtime_error(connection.error());
  }
  const pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                  static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                  static_cast<std::uint32_t>(kBlockFrames * 4)};
  connection.stream = pa_stream_new(connection.context, "recorder", &kFormat, nullptr);
  // Without libpulse's interpolated clock: on two loaded cores, a PipeWire monitor's stream
  // timed by it put a chime's onset up to 60 ms before the chime had been mixed, for its first
  // ten seconds or so. Each read asks the server afresh what it still holds.
  if (!connection.stream ||
      pa_stream_connect_record(connection.stream, "nullsink.monitor", &attributes,
                               PA_STREAM_ADJUST_LATENCY) < 0 ||
      !connection.run_until(
          [&] { return pa_stream_get_state(connection.stream) == PA_STREAM_READY; })) {
    throw std::runtime_error(connection.error());
  }
  _thread = std::thread([this] { record(); });
  try {
    warm_up(server_address);
  } catch (...) {
    stop();
    throw;
  }
}

SinkRecorder::SinkRecorder(const SoundCard& card) {
  const int fifo = ::open(card.fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fifo < 0 || ::fcntl(fifo, F_SETPIPE_SZ, 8192) < 0) {
    const int error = errno;
    if (fifo >= 0) ::close(fifo);
    throw std::system_error(error, std::generic_category(), card.fifo.string());
  }
  _thread = std::thread([this, fifo] {
    play(fifo);
    ::close(fifo);
  });
}

void SinkRecorder::play(int fifo) {
  constexpr std::size_t kCardFrames = 64;
  std::vector<std::int16_t> block(kCardFrames * 2);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t taken = 0; !_stopping; taken += kCardFrames) {
    std::this_thread::sleep_until(start +
                                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(double(taken) / kRate)));
    // A sink with nothing to play writes nothing, and the card then takes nothing.
    const ssize_t got = ::read(fifo, block.data(), block.size() * 2);
    if (got < 0 && errno != EAGAIN) return;
    // The card plays what it takes from this moment on, in its time.
    const auto now = std::chrono::system_clock::now();
    const std::size_t frames = got > 0 ? static_cast<std::size_t>(got) / 4 : 0;
    const std::lock_guard lock(_mutex);
    for (std::size_t i = 0; i < frames; ++i) _left.push_back(block[2 * i]);
    _reads.push_back(
        {_left.size(), now + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                 std::chrono::duration<double>(double(frames) / kRate))});
  }
}

void SinkRecorder::warm_up(const std::string& server_address) {
  int error = 0;
  // A null sink's monitor holds back the first stream that plays after a recorder connects
  // for about a second; a moment of silence from a stream of the recorder's own takes that
  // first place, and the recording starts once it has come through.
  pa_simple* player = pa_simple_new(server_address.c_str(), "tolvane test", PA_STREAM_PLAYBACK,
                                    nullptr, "warm-up", &kFormat, nullptr, nullptr, &error);
  if (!player) throw std::runtime_error(std::string("cannot play: ") + pa_strerror(error));
  const std::vector<std::int16_t> silence(kRate / 10 * 2);
  pa_simple_write(player, silence.data(), silence.size() * 2, &error);
  pa_simple_drain(player, &error);
  pa_simple_free(player);
  poll_until([this] { return !left_samples().empty(); }, std::chrono::seconds(10),
             std::chrono::milliseconds(5));
}

SinkRecorder::~SinkRecorder() {
  stop();
}

void SinkRecorder::stop() {
  _stopping = true;
  if (_connection) pa_mainloop_wakeup(_connection->loop);
  if (_thread.joinable()) _thread.join();
}

void SinkRecorder::record() {
  Connection& connection = *_connection;
  pa_stream* const stream = connection.stream;
  std::vector<int> left;
  while (!_stopping) {
    if (!connection.run_until([&] { return _stopping || pa_stream_readable_size(stream) > 0; })) {
      return;
    }
    left.clear();
    while (!_stopping && pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0) return;
      // A hole in what the server recorded is silence.
      const auto* samples = static_cast<const std::int16_t*>(data);
      for (std::size_t i = 0; i < bytes / 4; ++i) left.push_back(samples ? samples[2 * i] : 0);
      pa_stream_drop(stream);
    }
    // What the server still holds for the recorder, beyond these frames, was recorded that much
    // earlier than the last of them.
    bool updated = false;
    pa_operation* const update = pa_stream_update_timing_info(
        stream, [](pa_stream*, int, void* done) { *static_cast<bool*>(done) = true; }, &updated);
    if (!update) return;
    const bool answered = connection.run_until([&] { return _stopping || updated; });
    pa_operation_unref(update);
    if (!answered) return;
    pa_usec_t held = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &held, &negative) < 0 || negative) held = 0;
    const auto at = std::chrono::system_clock::now() - std::chrono::microseconds(held);
    const std::lock_guard lock(_mutex);
    _left.insert(_left.end(), left.begin(), left.end());
    _reads.push_back({_left.size(), at});
  }
}

std::vector<int> SinkRecorder::left_samples() const {
  const std::lock_guard lock(_mutex);
  return _left;
}

std::chrono::system_clock::time_point SinkRecorder::time_of(std::size_t frame) const {
  const std::lock_guard lock(_mutex);
  auto read = std::upper_bound(_reads.begin(), _reads.end(), frame,
                               [](std::size_t f, const Read& r) { return f < r.frames; });
  std::optional<std::chrono::system_clock::time_point> time;
  // Eight reads are 160 ms of the recording.
  for (int i = 0; i < 8 && read != _reads.end(); ++i, ++read) {
    const auto since = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(double(read->frames - frame) / kRate));
    time = time ? std::min(*time, read->at - since) : read->at - since;
  }
  return time.value_or(std::chrono::system_clock::time_point{});
}

std::vector<std::size_t> SinkRecorder::wait_for_onsets(std::size_t count,
                                                       std::chrono::milliseconds timeout) {
  std::vector<std::size_t> onsets;
  // The tone lasts 22050 frames; wait for the whole of the last one.
  poll_until(
      [&] {
        const auto samples = left_samples();
        onsets = chime_onsets(samples);
        return onsets.size() >= count && samples.size() > onsets[count - 1] + 22050 + 441;
      },
      timeout, std::chrono::milliseconds(20));
  return onsets;
}

bool SinkRecorder::wait_until_recorded(std::chrono::system_clock::time_point moment,
                                       std::chrono::milliseconds timeout) const {
  return poll_until(
      [&] {
        const std::lock_guard lock(_mutex);
        return !_reads.empty() && _reads.back().at >= moment;
      },
      timeout, std::chrono::milliseconds(20));
}
