// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Records what reaches the null sink of a sound server, from its monitor, for as long as it
// lives: the left channel at 44.1 kHz, and the wall-clock time at which each frame reached
// the sink. The monitor delivers nothing while no stream plays, and a PipeWire monitor drops
// a period of the recording now and then, so no one mapping from frames to times holds for a
// whole recording. A frame is timed from the few reads that follow it: it reached the sink no
// later than each read's time, less what the server still held for the recorder and the
// frames read since the frame. The time is late by at most the monitor's delivery delay
// (blocks of 20 ms are asked for), and can be early by the little that a null sink renders
// ahead of time, or by a period dropped just after the frame.
class SinkRecorder {
 public:
  explicit SinkRecorder(const std::string& server_address);

  // A sound card at the end of a pipe sink: it makes the pipe hold 8 KiB, 46 ms of sound, and
  // takes from it 64 frames at a time at 44.1 kHz, each heard as the card takes it. So the
  // sink, which reports what the pipe holds, reports the card's delay, as a card's driver
  // does; the card keeps back at most the 1.5 ms of its last take.
  struct SoundCard {
    std::filesystem::path fifo;
  };
  explicit SinkRecorder(const SoundCard& card);
  SinkRecorder(const SinkRecorder&) = delete;
  SinkRecorder& operator=(const SinkRecorder&) = delete;
  ~SinkRecorder();

  static constexpr int kRate = 44100;

  std::vector<int> left_samples() const;
  std::chrono::system_clock::time_point time_of(std::size_t frame) const;
  // Waits until the recording holds `count` chime onsets and the last of them has sounded
  // whole, or until `timeout`; returns the onsets found.
  std::vector<std::size_t> wait_for_onsets(std::size_t count, std::chrono::milliseconds timeout);
  // Waits until the recording holds what reached the sink up to the wall-clock moment `moment`,
  // or until `timeout`; whether it does. A span that should be silent is listened to whole this
  // way: a recording that stopped growing never reaches its end.
  bool wait_until_recorded(std::chrono::system_clock::time_point moment,
                           std::chrono::milliseconds timeout) const;

 private:
  void warm_up(const std::string& server_address);
  void record();
  void play(int fifo);
  void stop();

  // The monitor's record stream, on a main loop of its own that only the recording thread runs
  // once the stream is ready.
  struct Connection;
  std::unique_ptr<Connection> _connection;
  std::atomic<bool> _stopping = false;
  mutable std::mutex _mutex;
  std::vector<int> _left;
  // After each read, how many frames had been read, and when the last of them was recorded.
  struct Read {
    std::size_t frames;
    std::chrono::system_clock::time_point at;
  };
  std::vector<Read> _reads;
  std::thread _thread;
};
