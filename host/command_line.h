// command_line.h -- the program's entry: velmora.EXE [MACHINE OPTIONS] [--] [SHOW ARGUMENTS]
#pragma once

namespace host {

// Called by main: parses the options, runs the show, gives the exit code.
int Main(int argc, char** argv);

}  // namespace host
