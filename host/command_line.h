// command_line.h -- the program's entry: velmora.EXE [MACHINE OPTIONS] [--] [SHOW ARGUMENTS]
#pragma once

#include <functional>
#include <string_view>

namespace host {

// Called by main: parses the options, runs `program` on the machine (the
// show's entry; it ends the program through pc/), gives the exit code. Unless
// --drive names a folder, the DOS drive is the running executable's folder and
// the program's own file, program_file, is the running executable.
int Main(int argc, char** argv, std::string_view program_file, const std::function<void()>& program);

}  // namespace host
