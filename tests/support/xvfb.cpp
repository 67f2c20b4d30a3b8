// SPDX-License-Identifier: MIT
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/poll.h"

Xvfb::Xvfb() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("xvfb: pipe failed");
  _pid = fork();
  if (_pid < 0) {
    close(fds[0]);
    close(fds[1]);
    throw std::runtime_error("xvfb: fork failed");
  }
  if (_pid == 0) {
    setpgid(0, 0);
    close(fds[0]);
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0) _exit(127);
    // The server keeps only the pipe it reports on, as the tests' other programs do.
    if (dup2(fds[1], 3) < 0) _exit(127);
    close_range(4, ~0U, 0);
    const std::string fd = "3";
    // Without -noreset the server resets when its last client leaves, and a client that
    // connects just then is refused.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
           "1024x768x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(_pid, _pid);
  close(fds[1]);
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    waitpid(_pid, nullptr, 0);
    throw std::runtime_error("xvfb: the X server did not start (is Xvfb installed?)");
  }
  _display = ":" + number;
}

Xvfb::~Xvfb() {
  stop();
}

void Xvfb::stop() {
  if (_pid <= 0) return;
  const auto ended = [this] { return waitpid(_pid, nullptr, WNOHANG) == _pid; };
  kill(_pid, SIGTERM);
  // A signal that lands as the server goes to sleep can go unseen until a client wakes it, and
  // an idle server has none; a second signal wakes it. One that ends for neither is killed.
  if (!poll_until(ended, std::chrono::seconds(2))) {
    kill(_pid, SIGTERM);
    if (!poll_until(ended, std::chrono::seconds(8))) {
      kill(_pid, SIGKILL);
      waitpid(_pid, nullptr, 0);
    }
  }
  _pid = -1;
}
