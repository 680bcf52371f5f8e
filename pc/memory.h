// memory.h -- far memory as a real-mode program reaches it: bytes and copies at far addresses
//
// 00000h-...     the program's own storage (ProgramAddress), then the heap
// A0000h-AFFFFh  the VBE window (a 128 KB window runs on to BFFFFh)
// B8000h-BFFFFh  the colour text page (in text mode)
// C0000h-C7FFFh  video BIOS ROM: VBE mode list, 8 x 16 character set
//
// The program holds no pointer into far memory: it names a place by its far
// address and moves bytes with the calls below. A copy stays inside the 64 KB
// of its segment (offset + length at most 10000h), as real mode wraps there;
// one that would run past is the program's fault, which the virtual PC
// refuses by stopping with a message.
#pragma once

#include <cstdint>

#include "pc/regs.h"

namespace pc {

// The far address of a block of the program's own storage, so that it can be
// handed to the BIOS (ES:DI) or copied with far pointers. The same block gets
// the same address for the whole run.
FarPtr ProgramAddress(const void* storage, uint32_t bytes);

// One byte. Unmapped addresses read FFh and take no writes; ROM takes no writes.
uint8_t PeekByte(FarPtr p);
void PokeByte(FarPtr p, uint8_t value);

// Forward copies between far places that do not overlap: in 16-bit words
// (count words, 2 x count bytes) and in bytes.
void CopyFarWords(FarPtr from, FarPtr to, uint16_t count);
void CopyFarBytes(FarPtr from, FarPtr to, uint16_t count);
// Copies between far memory and the program's own storage.
void CopyFromFar(FarPtr from, void* to, uint16_t count);
void CopyToFar(const void* from, FarPtr to, uint16_t count);

}  // namespace pc

// The PC's inline parts (its include folder's inline/memory.h): some of the
// calls above defined inline, where a PC serves them in a few instructions.
#include <inline/memory.h>
