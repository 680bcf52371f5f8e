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

// One byte through the memory map: unmapped addresses read FFh and take no
// writes, ROM takes no writes.
uint8_t PeekByte(FarPtr p);
void PokeByte(FarPtr p, uint8_t value);

}  // namespace pc
