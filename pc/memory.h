// memory.h -- the first megabyte as the program addresses it
//
// 00000h-0FFFFh  the program's own static storage (ProgramAddress)
// 10000h-...     the heap
// A0000h-AFFFFh  the VBE window (a 128 KB window runs on to BFFFFh)
// B8000h-BFFFFh  the colour text page (in text mode)
// C0000h-C7FFFh  video BIOS ROM: VBE mode list, 8 x 16 character set
#pragma once

#include <cstdint>

#include "pc/regs.h"

namespace pc {

// The far address of a block of the program's own storage, so that it can be
// handed to the BIOS (ES:DI) or copied with far pointers. The same block gets
// the same address for the whole run.
FarPtr ProgramAddress(const void* storage, uint32_t bytes);

// Host address of bytes [p, p + bytes) when they lie in one region, else
// nullptr. WritePtr gives nullptr for ROM too.
const uint8_t* ReadPtr(FarPtr p, uint32_t bytes);
uint8_t* WritePtr(FarPtr p, uint32_t bytes);

namespace detail {
// Host address of each 64 KB page of the address space where the whole page is
// plainly writable memory (the window among them), else nullptr.
extern uint8_t* write_page[17];
extern const uint8_t* read_page[17];
uint8_t PeekSlow(uint32_t linear);
void PokeSlow(uint32_t linear, uint8_t value);
}  // namespace detail

inline uint8_t PeekByte(FarPtr p) {
    const uint32_t linear = Linear(p);
    const uint8_t* page = detail::read_page[linear >> 16];
    return page ? page[linear & 0xFFFF] : detail::PeekSlow(linear);
}

inline void PokeByte(FarPtr p, uint8_t value) {
    const uint32_t linear = Linear(p);
    uint8_t* page = detail::write_page[linear >> 16];
    if (page) {
        page[linear & 0xFFFF] = value;
    } else {
        detail::PokeSlow(linear, value);
    }
}

}  // namespace pc
