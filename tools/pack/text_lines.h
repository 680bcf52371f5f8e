// text_lines.h -- splitting a text file into numbered lines
#pragma once

#include <string_view>
#include <vector>

namespace pack {

// The lines without their line ends (LF or CR LF) and without trailing blanks.
std::vector<std::string_view> SplitLines(std::string_view text);

// A line that is empty or a ';' note.
bool IsNoteLine(std::string_view line);

}  // namespace pack
