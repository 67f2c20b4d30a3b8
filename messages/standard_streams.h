// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

// The clock's one-line messages go to standard output and standard error, which may be a pipe
// that nobody reads. A message is worth less than the clock: none of these ever waits.

// Opens each of standard input, output and error that is closed on /dev/null, so that no file
// the program opens later takes the place of a standard stream. The first step of start-up.
void open_standard_streams();

// Gives standard output and standard error, where they are pipes, terminals or other character
// devices, descriptions of their own that never block, so that no write to them from any code
// holds a thread up. The program's parent keeps its own description of the stream as it was.
void keep_standard_streams_from_blocking();

// Writes `line` and a newline to the descriptor `fd` in one piece, with every control character
// in it (a newline in a path it names, say) shown escaped, so that a message is one line. A file
// takes every line; a pipe or a socket that cannot take the whole line at once drops it, so that a
// line is written whole or not at all, and a terminal that cannot take it now drops what it has not
// taken. A character device that could block, as one that was not made non-blocking may, gets
// nothing.
void print_line(int fd, std::string_view line);
