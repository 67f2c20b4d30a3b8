// SPDX-License-Identifier: MIT
#pragma once

namespace tk {

// Makes Tcl wait for its events in poll() on the calling thread. Tcl's own notifier waits in
// a thread of its own and hands every event over to the waiting thread, which costs two
// threads' wake-ups for each tick of the clock; this one wakes only the one that works. Call
// before any other Tcl function; only the thread that calls it may use Tcl.
void use_polling_notifier();

}  // namespace tk
