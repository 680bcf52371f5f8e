// program_name.h -- the name the program was started by, which its messages, --help and --version use
#pragma once

#include <string>
#include <string_view>

namespace host {

// Set by Main from argv[0]: its last part ("velmora" installed, "velmora.EXE"
// in the build), or "velmora.EXE" when argv[0] gives none. The show's own
// program file keeps its DOS name, velmora.EXE, whatever this is.
void SetProgramName(std::string_view argv0);
const std::string& ProgramName();

}  // namespace host
