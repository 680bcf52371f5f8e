// memory_map.h -- the first megabyte: regions, pages, the program's storage
#pragma once

#include <cstdint>

namespace pc::detail {

inline constexpr uint32_t kRamBase = 0x10000;        // conventional memory above the program
inline constexpr uint32_t kRamEnd = 0xA0000;
inline constexpr uint32_t kRomBase = 0xC0000;
inline constexpr uint32_t kRomBytes = 0x10000;       // C0000h-CFFFFh as the page table sees it
inline constexpr uint32_t kTextBase = 0xB8000;

// Layout of the video BIOS ROM (offsets in segment C000h).
inline constexpr uint16_t kRomSegment = 0xC000;
inline constexpr uint16_t kRomOemString = 0x0010;
inline constexpr uint16_t kRomWindowFunction = 0x0040;
inline constexpr uint16_t kRomModeList = 0x0100;
inline constexpr uint16_t kRomFont8x16Offset = 0x1000;

void MemoryReset();
// Re-reads the card's window and mode into the page tables.
void RemapVideoPages();
uint8_t* Ram();               // 10000h-9FFFFh

}  // namespace pc::detail
