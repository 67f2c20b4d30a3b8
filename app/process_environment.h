// SPDX-License-Identifier: MIT
#pragma once

// What the clock tells the libraries about itself through its own environment, before any of
// them starts. A value the user has set is kept.
void describe_process_to_libraries();
