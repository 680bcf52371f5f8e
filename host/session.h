// session.h -- one run of the machine as the machine options describe it
#pragma once

#include <functional>

#include "host/options.h"

namespace host {

// Chooses the display, builds the front ends and the machine, runs the
// program, writes the captures, echoes the text left on the screen to stderr
// and gives the process's exit code: the program's own, or one of the
// machine's (kExitUnavailable, kExitCantCreate, ...), after one line on stderr.
int RunSession(const Options& options, const std::function<void()>& program);

// Ctrl+C at the terminal: the machine powers off at its next retrace or idle
// moment, exit code kExitInterrupted. Safe to call from a signal handler.
void InterruptSession();

}  // namespace host
