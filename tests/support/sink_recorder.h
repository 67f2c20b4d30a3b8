// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Records what reaches the null sink of a sound server, from its monitor, for as long as it
// lives: the left channel at 44.1 kHz, and the wall-clock time at which each frame reached
// the sink. The monitor delivers nothing while no stream plays, so the recording is a series
// of runs, one for each stretch of time in which the sink played. Within a run the sink's
// clock runs on the system's, so its frames lie 1/44100 s apart; a run's start is the
// earliest moment consistent with every block of it read so far, and is late by at most the
// monitor's delivery delay (blocks of 20 ms are asked for). It can also be early by the
// little that a null sink renders ahead of time.
class SinkRecorder {
 public:
  explicit SinkRecorder(const std::string& server_address);
  SinkRecorder(const SinkRecorder&) = delete;
  SinkRecorder& operator=(const SinkRecorder&) = delete;
  ~SinkRecorder();

  static constexpr int kRate = 44100;

  std::vector<int> left_samples() const;
  std::chrono::system_clock::time_point time_of(std::size_t frame) const;
  // Waits until the recording holds `count` chime onsets and the last of them has sounded
  // whole, or until `timeout`; returns the onsets found.
  std::vector<std::size_t> wait_for_onsets(std::size_t count, std::chrono::milliseconds timeout);

 private:
  void warm_up(const std::string& server_address);
  void record();
  void stop();

  std::unique_ptr<struct pa_simple, void (*)(struct pa_simple*)> _stream;
  std::atomic<bool> _stopping = false;
  mutable std::mutex _mutex;
  std::vector<int> _left;
  struct Run {
    std::size_t first_frame;
    std::chrono::system_clock::time_point start;
  };
  std::vector<Run> _runs;
  std::thread _thread;
};
