// SPDX-License-Identifier: MIT
#include "tests/support/sink_recorder.h"

#include <fcntl.h>
#include <pulse/error.h>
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

}  // namespace

SinkRecorder::SinkRecorder(const std::string& server_address) : _stream(nullptr, pa_simple_free) {
  const pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                  static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                  static_cast<std::uint32_t>(kBlockFrames * 4)};
  int error = 0;
  _stream.reset(pa_simple_new(server_address.c_str(), "tolvane test", PA_STREAM_RECORD,
                              "nullsink.monitor", "recorder", &kFormat, nullptr, &attributes,
                              &error));
  if (!_stream) throw std::runtime_error(std::string("cannot record: ") + pa_strerror(error));
  _thread = std::thread([this] { record(); });
  try {
    warm_up(server_address);
  } catch (...) {
    stop();
    throw;
  }
}

SinkRecorder::SinkRecorder(const SoundCard& card) : _stream(nullptr, pa_simple_free) {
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
  if (_thread.joinable()) _thread.join();
}

void SinkRecorder::record() {
  std::vector<std::int16_t> block(kBlockFrames * 2);
  while (!_stopping) {
    int error = 0;
    if (pa_simple_read(_stream.get(), block.data(), block.size() * 2, &error) < 0) return;
    // What the server still holds for the recorder was recorded that much earlier.
    const pa_usec_t held = pa_simple_get_latency(_stream.get(), &error);
    const auto at = std::chrono::system_clock::now() - std::chrono::microseconds(held);
    const std::lock_guard lock(_mutex);
    for (std::size_t i = 0; i < kBlockFrames; ++i) _left.push_back(block[2 * i]);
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
