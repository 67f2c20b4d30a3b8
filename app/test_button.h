// SPDX-License-Identifier: MIT
#pragma once

#include "audio/chime_engine.h"
#include "tk/main_window.h"

// The test button's command: three chimes, whether chimes are on or off.
void test_chime(ChimeEngine& chimer);

// Creates the test button `btn` and packs it below whatever was packed before it.
void create_test_button(tk::MainWindow& root, ChimeEngine& chimer);
