// dos_program.cpp -- DOS shows: the MZ signature and the 8.3 names DOS starts
#include "tools/pack/dos_program.h"

#include <algorithm>

namespace pack {
namespace {

// Two independent checks on a program, one of its first two bytes and one of its file name. The
// name check goes through extension, length and characters in that order and returns the first
// problem as text, or an empty string.
constexpr size_t kBaseChars = 8;
constexpr std::string_view kNamePunctuation = "!#$%&'()-@^_`{}~";

bool NameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           kNamePunctuation.find(c) != std::string_view::npos;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

bool IsDosProgram(std::span<const uint8_t> code) { return code.size() >= 2 && code[0] == 'M' && code[1] == 'Z'; }

std::string DosNameProblem(std::string_view file_name) {
    const size_t dot = file_name.rfind('.');
    // The last dot splits the name, so "A.B.EXE" has the base "A.B", whose own dot fails the
    // character test. Without a dot the base is the whole name and the empty extension is refused.
    const std::string_view base = file_name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? "" : file_name.substr(dot + 1);
    if (!SameIgnoringCase(extension, "EXE")) return "DOS starts it only with the extension .EXE";
    if (base.empty() || base.size() > kBaseChars) return "DOS names have 1 to 8 characters before the .EXE";
    if (!std::all_of(base.begin(), base.end(), NameCharacter)) {
        return "DOS names hold only letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~";
    }
    return "";
}

}  // namespace pack
