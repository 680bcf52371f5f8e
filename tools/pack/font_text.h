// font_text.h -- the ticker typeface as a text drawing, and the glyph section it makes
//
// The drawing: for each glyph a header line "glyph N ..." (N from 0 to 255,
// the rest of the line a free note such as "U+0041 A"), then 20 rows of 8
// characters, '#' for ink and '.' for clear, top row first. Lines starting
// with ';' and empty lines between glyphs are notes. Every glyph appears
// exactly once, in any order.
//
// The section: glyph N at bytes 20N to 20N + 19, one byte per row, bit 7 the
// leftmost pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pack {

inline constexpr size_t kGlyphCount = 256;
inline constexpr size_t kGlyphRows = 20;
inline constexpr size_t kGlyphSectionSize = kGlyphCount * kGlyphRows;  // 5120

// Throws PackError (kExitBadInput) with one "NAME:LINE: ..." line per fault.
std::vector<uint8_t> ParseFontText(std::string_view text, std::string_view source_name);

// The drawing of a glyph section, with headers naming each glyph's character.
std::string FormatFontText(std::span<const uint8_t> glyphs);

}  // namespace pack
