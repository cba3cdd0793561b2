// The signals that ask the program to end (SIGTERM from a logout or a shutdown, SIGHUP when
// its session goes) turned into bytes on a pipe, so that the event loop ends the program as
// its own Exit does (the store closed, the edits handed out kept) instead of dying mid-way.
#pragma once

// Installs the handlers once (a signal ignored when the program started stays ignored); the
// read end of the pipe (non-blocking), which turns readable when one of the signals arrived.
// -1 with errno when no pipe can be had.
[[nodiscard]] int termination_signal_fd();
// Empties the pipe; the number of the last signal read, 0 when none was there.
int take_termination_signal();
