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

// A stretch of far memory reached with many small accesses (the picture
// decoder's buffers, a row run of the window): `bytes` from `at`, inside its
// segment. It stays valid while the stretch stays where it is: a heap block
// until it is freed, the window until the bank moves. Each PC's
// inline/memory.h defines the type; offsets count from `at`, and every
// access stays inside the stretch.
struct FarSpan;
FarSpan OpenSpan(FarPtr at, uint32_t bytes);
// False where the PC cannot hold the stretch as one (the virtual PC: where
// it is not plain memory, such as the text page or ROM); then it is not used.
bool SpanHeld(const FarSpan& span);
uint8_t SpanByte(const FarSpan& span, uint32_t offset);
void SpanPut(const FarSpan& span, uint32_t offset, uint8_t value);
// Four bytes as a little-endian number.
uint32_t SpanWord32(const FarSpan& span, uint32_t offset);
// Between a span and the program's own storage.
void SpanRead(const FarSpan& span, uint32_t offset, void* to, uint32_t count);
void SpanWrite(const FarSpan& span, uint32_t offset, const void* from, uint32_t count);
// Forward copy of count bytes; a destination below its source may overlap it.
void SpanCopy(const FarSpan& from, uint32_t from_offset, const FarSpan& to, uint32_t to_offset, uint32_t count);
// The quick copy: forward in chunks of kSpanChunk bytes, so it may read and
// write up to kSpanChunk - 1 bytes beyond the count at both ends, which the
// caller keeps inside the spans. A destination at least kSpanChunk above its
// source repeats the bytes just written. Each PC's inline/memory.h sets
// kSpanChunk; 1 means the quick copy is exact.
void SpanCopyQuick(const FarSpan& from, uint32_t from_offset, const FarSpan& to, uint32_t to_offset, uint32_t count);
// The same to two places at once (the decoder's History and the screen).
void SpanCopyQuick(const FarSpan& from, uint32_t from_offset, const FarSpan& to, uint32_t to_offset,
                   const FarSpan& also, uint32_t also_offset, uint32_t count);

}  // namespace pc

// The PC's inline parts (its include folder's inline/memory.h): some of the
// calls above defined inline, where a PC serves them in a few instructions.
#include <inline/memory.h>
