// dos_program.h -- DOS shows: telling the DOS program's code from the Linux one's, and names DOS can start
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pack {

// Whether a program file is a DOS program (an MZ executable, "MZ" first).
bool IsDosProgram(std::span<const uint8_t> code);

// Why DOS cannot start a program of this file name (the last part of a
// path), or "" when it can: DOS starts names of 1 to 8 characters, a dot and
// the extension EXE, in any case, of letters, digits and ! # $ % & ' ( ) - @
// ^ _ ` { } ~.
std::string DosNameProblem(std::string_view file_name);

}  // namespace pack
