// SPDX-License-Identifier: MIT
#include "tests/support/captured_stdout.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

CapturedStdout::CapturedStdout() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  // The clock writes a line into a pipe only where the pipe cannot hold it up.
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  std::fflush(stdout);
  _saved = dup(STDOUT_FILENO);
  dup2(ends[1], STDOUT_FILENO);
  close(ends[1]);
  _reader = std::thread([this, from = ends[0]] { _read(from); });
}

CapturedStdout::~CapturedStdout() {
  std::fflush(stdout);
  // The pipe's last writing end closes here, which ends the reader.
  dup2(_saved, STDOUT_FILENO);
  close(_saved);
  _reader.join();
}

std::string CapturedStdout::text() const {
  const std::lock_guard lock(_mutex);
  return _text;
}

bool CapturedStdout::wait_for_lines(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(_mutex);
  return _grown.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count(_text.begin(), _text.end(), '\n')) >= count;
  });
}

void CapturedStdout::_read(int pipe) {
  char buffer[512];
  for (;;) {
    const ssize_t got = ::read(pipe, buffer, sizeof buffer);
    if (got <= 0) break;
    const std::lock_guard lock(_mutex);
    _text.append(buffer, static_cast<std::size_t>(got));
    _grown.notify_all();
  }
  close(pipe);
}
