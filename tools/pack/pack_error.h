// pack_error.h -- failures of velmora-pack and the exit codes they end with
#pragma once

#include <stdexcept>
#include <string>

namespace pack {

// Documented in velmora-pack --help.
enum ExitCode : int {
    kExitOk = 0,
    kExitNotAShow = 1,       // --info: the file cannot be a show
    kExitBadInput = 2,       // an input file is missing, unreadable or malformed
    kExitCannotWrite = 3,    // the output file cannot be written
    kExitUsage = 64,         // wrong command line
};

// what() holds one or more complete lines, without a final line end.
class PackError : public std::runtime_error {
public:
    PackError(int exit_code, const std::string& lines) : std::runtime_error(lines), exit_code_(exit_code) {}
    int ExitCode() const { return exit_code_; }

private:
    int exit_code_;
};

}  // namespace pack
