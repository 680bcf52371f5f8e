// command_line.h -- the program's entry: velmora.EXE [MACHINE OPTIONS] [--] [SHOW ARGUMENTS]
#pragma once

#include <functional>

namespace host {

// Called by main: parses the options, runs `program` on the machine (the
// show's entry; it ends the program through pc/), gives the exit code.
int Main(int argc, char** argv, const std::function<void()>& program);

}  // namespace host
