// colour_text.h -- the ticker's colour table as text, and the cycle section it makes
//
// The text: 256 entry lines "R G B", each value 0 to 63 (the VGA colour
// registers' range), entry 0 first; a ';' starts a note, also after the
// values. The section: entry k at bytes 3k to 3k + 2, red, green, blue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pack {

inline constexpr size_t kCycleEntries = 256;
inline constexpr size_t kCycleSectionSize = kCycleEntries * 3;  // 768

// Throws PackError (kExitBadInput) with one "NAME:LINE: ..." line per fault.
std::vector<uint8_t> ParseColourText(std::string_view text, std::string_view source_name);

}  // namespace pack
