// inline/memory.h -- the virtual PC's inline byte access
//
// PutPixel goes through PokeByte for every pixel, the glyph renderer copies
// a few bytes at a time: a 64 KB page of plain memory (RAM, the mapped
// window) is reached through a table of host addresses, everything else
// (and every copy that runs past its segment) through the memory map.
#pragma once

#include <cstdint>
#include <cstring>

#include "pc/regs.h"

namespace pc {

namespace detail {
// Host address of each 64 KB page of the address space where the whole page is
// plainly writable (readable) memory, the window among them; else nullptr.
extern uint8_t* write_page[17];
extern const uint8_t* read_page[17];
uint8_t PeekByteSlow(uint32_t linear);
void PokeByteSlow(uint32_t linear, uint8_t value);
void CopyFromFarSlow(FarPtr from, void* to, uint16_t count);
void CopyToFarSlow(const void* from, FarPtr to, uint16_t count);
}  // namespace detail

inline uint8_t PeekByte(FarPtr p) {
    const uint32_t linear = Linear(p);
    if (const uint8_t* page = detail::read_page[linear >> 16]) [[likely]] return page[linear & 0xFFFF];
    return detail::PeekByteSlow(linear);
}

inline void PokeByte(FarPtr p, uint8_t value) {
    const uint32_t linear = Linear(p);
    if (uint8_t* page = detail::write_page[linear >> 16]) [[likely]] {
        page[linear & 0xFFFF] = value;
        return;
    }
    detail::PokeByteSlow(linear, value);
}

inline void CopyFromFar(FarPtr from, void* to, uint16_t count) {
    const uint32_t linear = Linear(from);
    const uint8_t* page = detail::read_page[linear >> 16];
    if (page && (linear & 0xFFFF) + count <= 0x10000 && uint32_t(from.offset) + count <= 0x10000) [[likely]] {
        std::memcpy(to, page + (linear & 0xFFFF), count);
        return;
    }
    detail::CopyFromFarSlow(from, to, count);
}

inline void CopyToFar(const void* from, FarPtr to, uint16_t count) {
    const uint32_t linear = Linear(to);
    uint8_t* page = detail::write_page[linear >> 16];
    if (page && (linear & 0xFFFF) + count <= 0x10000 && uint32_t(to.offset) + count <= 0x10000) [[likely]] {
        std::memcpy(page + (linear & 0xFFFF), from, count);
        return;
    }
    detail::CopyToFarSlow(from, to, count);
}

}  // namespace pc
