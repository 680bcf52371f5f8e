// rom_font.h -- the video BIOS's 8 x 16 character set (code page 437)
#pragma once

#include <array>
#include <cstdint>

namespace pc::detail {

// 256 characters of 16 rows, top row first, bit 7 the leftmost dot.
extern const std::array<uint8_t, 4096> kRomFont8x16;

}  // namespace pc::detail
