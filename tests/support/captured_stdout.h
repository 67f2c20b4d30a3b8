// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// What this process writes to its standard output while the capture lives, read as it comes
// through a pipe, so that a test can wait for a line that a thread prints. Standard output is
// put back when the capture goes.
class CapturedStdout {
 public:
  CapturedStdout();
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  ~CapturedStdout();

  std::string text() const;
  // Waits until `count` lines have come, or until `timeout`; whether they have.
  bool wait_for_lines(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void _read(int pipe);

  int _saved = -1;
  mutable std::mutex _mutex;
  mutable std::condition_variable _grown;
  std::string _text;
  std::thread _reader;
};
