// SPDX-License-Identifier: MIT
#include "tk/notifier.h"

#include <fcntl.h>
#include <poll.h>
#include <tcl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace tk {
namespace {

struct FileHandler {
  int fd;
  int mask;        // the conditions asked for: TCL_READABLE, TCL_WRITABLE, TCL_EXCEPTION
  int ready_mask;  // the conditions found and not yet handled
  Tcl_FileProc* proc;
  ClientData data;
};

struct FileEvent {
  Tcl_Event header;  // first, as Tcl's event queue expects
  int fd;
};

// Tcl has one notifier for the process; the file handlers of its one event loop live here.
std::vector<FileHandler> g_handlers;
int g_wake[2] = {-1, -1};  // Tcl_AlertNotifier writes here to end a wait

FileHandler* find(int fd) {
  const auto handler = std::find_if(g_handlers.begin(), g_handlers.end(),
                                    [fd](const FileHandler& h) { return h.fd == fd; });
  return handler == g_handlers.end() ? nullptr : &*handler;
}

void create_file_handler(int fd, int mask, Tcl_FileProc* proc, ClientData data) {
  if (FileHandler* handler = find(fd)) {
    *handler = {fd, mask, handler->ready_mask, proc, data};
  } else {
    g_handlers.push_back({fd, mask, 0, proc, data});
  }
}

void delete_file_handler(int fd) {
  std::erase_if(g_handlers, [fd](const FileHandler& h) { return h.fd == fd; });
}

// Runs a file's handler for what was found ready; a handler deleted since finds nothing.
int handle_file_event(Tcl_Event* event, int flags) {
  if (!(flags & TCL_FILE_EVENTS)) return 0;
  FileHandler* handler = find(reinterpret_cast<FileEvent*>(event)->fd);
  if (!handler) return 1;
  const int mask = handler->ready_mask & handler->mask;
  handler->ready_mask = 0;
  if (mask) handler->proc(handler->data, mask);
  return 1;
}

int wait_for_event(const Tcl_Time* timeout) {
  std::vector<pollfd> fds;
  for (const FileHandler& handler : g_handlers) {
    const short events = static_cast<short>(((handler.mask & TCL_READABLE) ? POLLIN : 0) |
                                            ((handler.mask & TCL_WRITABLE) ? POLLOUT : 0) |
                                            ((handler.mask & TCL_EXCEPTION) ? POLLPRI : 0));
    fds.push_back({handler.fd, events, 0});
  }
  fds.push_back({g_wake[0], POLLIN, 0});
  // Rounded up, so that a timer is never found not yet due and waited for once more.
  const int ms =
      timeout ? static_cast<int>(timeout->sec * 1000 + (timeout->usec + 999) / 1000) : -1;
  const int found = poll(fds.data(), fds.size(), ms);
  if (found < 0) return errno == EINTR ? 0 : -1;
  if (fds.back().revents) {
    char drained[64];
    while (read(g_wake[0], drained, sizeof drained) > 0) {
    }
  }
  for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
    const short got = fds[i].revents;
    const int mask = ((got & (POLLIN | POLLHUP | POLLERR)) ? TCL_READABLE : 0) |
                     ((got & POLLOUT) ? TCL_WRITABLE : 0) | ((got & POLLPRI) ? TCL_EXCEPTION : 0);
    FileHandler* handler = find(fds[i].fd);
    if (!mask || !handler) continue;
    if (handler->ready_mask == 0) {
      auto* event = reinterpret_cast<FileEvent*>(Tcl_Alloc(sizeof(FileEvent)));
      event->header.proc = handle_file_event;
      event->fd = fds[i].fd;
      Tcl_QueueEvent(&event->header, TCL_QUEUE_TAIL);
    }
    handler->ready_mask |= mask;
  }
  return found > 0 ? 1 : 0;
}

ClientData init_notifier() {
  if (g_wake[0] < 0 && pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
  return nullptr;
}

void alert_notifier(ClientData) {
  [[maybe_unused]] const ssize_t ignored = write(g_wake[1], "", 1);
}

// Timers are due when a wait's timeout runs out; there is nothing else to set or finish.
void set_timer(const Tcl_Time*) {}
void finalize_notifier(ClientData) {}
void service_mode_hook(int) {}

}  // namespace

void use_polling_notifier() {
  Tcl_NotifierProcs procs{set_timer,           wait_for_event,   create_file_handler,
                          delete_file_handler, init_notifier,    finalize_notifier,
                          alert_notifier,      service_mode_hook};
  Tcl_SetNotifier(&procs);
}

}  // namespace tk
