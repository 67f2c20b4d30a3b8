// SPDX-License-Identifier: MIT
#include "tests/support/sink_recorder.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <stdexcept>

#include "tests/support/program_under_test.h"

namespace {

// Blocks of 20 ms: PipeWire lowers its whole graph's period to suit the smallest block asked
// for, and below that its other clients ran dry.
constexpr std::size_t kBlockFrames = SinkRecorder::kRate / 50;

}  // namespace

SinkRecorder::SinkRecorder(const std::string& server_address) {
  const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 2};
  const pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                  static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                  static_cast<std::uint32_t>(kBlockFrames * 4)};
  int error = 0;
  _stream = pa_simple_new(server_address.c_str(), "tolvane test", PA_STREAM_RECORD,
                          "nullsink.monitor", "recorder", &format, nullptr, &attributes, &error);
  if (!_stream) throw std::runtime_error(std::string("cannot record: ") + pa_strerror(error));
  _thread = std::thread([this] { record(); });
  // A null sink's monitor holds back the first stream that plays after a recorder connects
  // for about a second; a moment of silence from a stream of the recorder's own takes that
  // first place, and the recording starts once it has come through.
  pa_simple* warm_up = pa_simple_new(server_address.c_str(), "tolvane test", PA_STREAM_PLAYBACK,
                                     nullptr, "warm-up", &format, nullptr, nullptr, &error);
  if (!warm_up) throw std::runtime_error(std::string("cannot play: ") + pa_strerror(error));
  const std::vector<std::int16_t> silence(kRate / 10 * 2);
  pa_simple_write(warm_up, silence.data(), silence.size() * 2, &error);
  pa_simple_drain(warm_up, &error);
  pa_simple_free(warm_up);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (left_samples().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

SinkRecorder::~SinkRecorder() {
  _stopping = true;
  _thread.join();
  pa_simple_free(_stream);
}

void SinkRecorder::record() {
  using std::chrono::system_clock;
  const auto frames_time = [](std::size_t frames) {
    return std::chrono::duration_cast<system_clock::duration>(
        std::chrono::duration<double>(double(frames) / kRate));
  };
  std::vector<std::int16_t> block(kBlockFrames * 2);
  while (!_stopping) {
    int error = 0;
    if (pa_simple_read(_stream, block.data(), block.size() * 2, &error) < 0) return;
    const auto now = system_clock::now();
    const std::lock_guard lock(_mutex);
    const std::size_t first = _left.size();
    for (std::size_t i = 0; i < kBlockFrames; ++i) _left.push_back(block[2 * i]);
    // A block that comes much later than its run's timeline says began a new run.
    if (_runs.empty() ||
        now - (_runs.back().start + frames_time(_left.size() - _runs.back().first_frame)) >
            std::chrono::milliseconds(50)) {
      _runs.push_back({first, now - frames_time(kBlockFrames)});
    }
    Run& run = _runs.back();
    run.start = std::min(run.start, now - frames_time(_left.size() - run.first_frame));
  }
}

std::vector<int> SinkRecorder::left_samples() const {
  const std::lock_guard lock(_mutex);
  return _left;
}

std::chrono::system_clock::time_point SinkRecorder::time_of(std::size_t frame) const {
  const std::lock_guard lock(_mutex);
  if (_runs.empty()) return {};
  auto run = _runs.begin();
  while (run + 1 != _runs.end() && (run + 1)->first_frame <= frame) ++run;
  return run->start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                          std::chrono::duration<double>(double(frame - run->first_frame) / kRate));
}

std::vector<std::size_t> SinkRecorder::wait_for_onsets(std::size_t count,
                                                       std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto samples = left_samples();
    const auto onsets = chime_onsets(samples);
    // The tone lasts 22050 frames; wait for the whole of the last one.
    if ((onsets.size() >= count && samples.size() > onsets[count - 1] + 22050 + 441) ||
        std::chrono::steady_clock::now() > deadline) {
      return onsets;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
