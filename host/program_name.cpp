// program_name.cpp -- the name the program was started by
#include "host/program_name.h"

namespace host {

namespace {

constexpr std::string_view kDefaultName = "velmora.EXE";
std::string program_name(kDefaultName);

}  // namespace

void SetProgramName(std::string_view argv0) {
    const size_t slash = argv0.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
    program_name = name.empty() ? kDefaultName : name;
}

const std::string& ProgramName() { return program_name; }

}  // namespace host
