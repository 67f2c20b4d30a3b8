// SPDX-License-Identifier: MIT
#include "tk/signal_handler.h"

#include <fcntl.h>
#include <tcl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tk {
namespace {

// Where the signal handler writes; set before any signal is routed to it. A signal's handler is
// one per process, so one SignalHandler exists at a time.
int g_write_end = -1;

}  // namespace

SignalHandler::SignalHandler(MainWindow& window, std::initializer_list<int> signals,
                             std::function<void()> action)
    : _window(window), _action(std::move(action)) {
  if (g_write_end >= 0) throw Error("signals are watched already");
  if (pipe2(_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw Error(std::string("cannot watch for signals: ") + std::strerror(errno));
  }
  g_write_end = _pipe[1];
  Tcl_CreateFileHandler(_pipe[0], TCL_READABLE, on_readable, this);
  struct sigaction handler {};
  handler.sa_handler = on_signal;
  handler.sa_flags = SA_RESTART;
  sigemptyset(&handler.sa_mask);
  for (const int signal : signals) {
    struct sigaction previous {};
    sigaction(signal, nullptr, &previous);
    // A signal ignored from the start stays ignored, as nohup and a shell's background jobs
    // ask of it.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &handler, nullptr);
    _previous.emplace_back(signal, previous);
  }
}

SignalHandler::~SignalHandler() {
  for (const auto& [signal, previous] : _previous) sigaction(signal, &previous, nullptr);
  Tcl_DeleteFileHandler(_pipe[0]);
  g_write_end = -1;
  close(_pipe[0]);
  close(_pipe[1]);
}

void SignalHandler::on_signal(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  // A full pipe already holds a wake-up for the loop, which is all this byte is.
  [[maybe_unused]] const ssize_t ignored = write(g_write_end, &byte, 1);
  errno = saved;
}

void SignalHandler::on_readable(void* self, int) {
  auto& handler = *static_cast<SignalHandler*>(self);
  char bytes[64];
  while (read(handler._pipe[0], bytes, sizeof bytes) > 0) {
  }
  handler._window.run_callback(handler._action);
}

}  // namespace tk
