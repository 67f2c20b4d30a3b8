// SPDX-License-Identifier: MIT
#include "messages/standard_streams.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// A writer whose reader has gone gets EPIPE and SIGPIPE, which would end the program; the
// signal is held back on this thread for the write and taken again if it came.
void write_to_pipe(int fd, const std::string& text) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  const ssize_t put = ::write(fd, text.data(), text.size());
  const int error = errno;
  if (put < 0 && error == EPIPE && !already_pending) {
    const timespec now{};
    sigtimedwait(&pipe_signal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Whether the pipe at `fd` takes `size` bytes at once. A write of up to PIPE_BUF bytes is
// taken whole or refused by itself; a longer one only into an empty pipe large enough.
bool pipe_takes_whole(int fd, std::size_t size) {
  if (size <= PIPE_BUF) return true;
  int queued = 0;
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  return ::ioctl(fd, FIONREAD, &queued) == 0 && queued == 0 && capacity > 0 &&
         size <= static_cast<std::size_t>(capacity);
}

void write_all(int fd, const std::string& text) {
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t put = ::write(fd, text.data() + written, text.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    written += static_cast<std::size_t>(put);
  }
}

// `line` with its control characters as C escapes: \n, \t, \r, or \xHH.
std::string escaped(std::string_view line) {
  std::string text;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      text += c;
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\t') {
      text += "\\t";
    } else if (c == '\r') {
      text += "\\r";
    } else {
      static constexpr char kDigits[] = "0123456789abcdef";
      text += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xf]};
    }
  }
  return text;
}

}  // namespace

void open_standard_streams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: those below it are open by now.
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

void keep_standard_streams_from_blocking() {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) continue;
    // A terminal that is paused (Ctrl-S) or that nobody reads holds a write up as a full pipe
    // does, and so can any other character device. A regular file cannot be made to wait less.
    if (!S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode)) continue;
    // Opening the stream anew makes a description that only this process uses; setting
    // O_NONBLOCK on the inherited one would change it for the shell that shares it too.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0) continue;  // no reader: every write fails at once anyway
    ::dup2(own, fd);
    ::close(own);
  }
}

void print_line(int fd, std::string_view line) {
  std::string text = escaped(line);
  text += '\n';
  struct stat status {};
  if (::fstat(fd, &status) != 0) return;
  if (S_ISSOCK(status.st_mode)) {
    ::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  } else if (S_ISFIFO(status.st_mode)) {
    if (!(::fcntl(fd, F_GETFL) & O_NONBLOCK) || !pipe_takes_whole(fd, text.size())) return;
    write_to_pipe(fd, text);
  } else if (S_ISCHR(status.st_mode) && (::fcntl(fd, F_GETFL) & O_NONBLOCK)) {
    // A terminal that cannot take the line now drops it, or the rest of it.
    write_all(fd, text);
  } else if (!S_ISCHR(status.st_mode)) {
    write_all(fd, text);
  }
}
