// SPDX-License-Identifier: MIT
#pragma once

// Everything the clock sets about its own process, in one step before any library starts:
// its standard streams, and what it tells the libraries through its environment. A variable
// the user has set is kept.
void set_up_process();
