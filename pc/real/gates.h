// gates.h -- the real PC's doors to the BIOS and DOS: the interrupt gate, far memory, ports
//
// The C++ code is 32-bit code run in real mode (g++ -m16) in one 64 KB
// segment: a near pointer is an offset in DS (= CS = SS). Everything outside
// that segment is reached with a segment in FS or ES, never with a pointer.
#pragma once

#include <cstdint>

#include "pc/memory.h"

namespace pc::real {

// The registers of one interrupt call, in and out; offsets as start.S expects.
struct DosRegs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
    uint16_t ds = 0, es = 0;
    uint16_t flags = 0;
    uint16_t unused = 0;
};
static_assert(sizeof(DosRegs) == 36);

inline constexpr uint16_t kCarryFlag = 0x0001;
inline constexpr uint16_t kZeroFlag = 0x0040;

extern "C" {
// Calls the handler in the vector table as INT would; keeps every register (start.S).
void DosInterrupt(uint8_t vector, DosRegs* regs);
// The program's PSP, as DOS gave it in ES at the start (start.S).
extern uint16_t DosPsp;
}

// The program's one segment.
inline uint16_t DataSegment() { return ProgramSegment(); }

inline uint16_t NearOffset(const void* p) { return uint16_t(reinterpret_cast<uintptr_t>(p)); }

// A call with DS and ES set to the program's segment unless the block names others.
inline DosRegs Interrupt(uint8_t vector, DosRegs regs) {
    if (regs.ds == 0) regs.ds = DataSegment();
    if (regs.es == 0) regs.es = DataSegment();
    DosInterrupt(vector, &regs);
    return regs;
}

inline uint16_t FarPeekWord(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(value) : "r"(segment), "r"(uint32_t(offset)) : "memory");
    return value;
}

inline void FarPokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %w0, %%fs\n\tmovw %1, %%fs:(%2)" : : "r"(segment), "r"(value), "r"(uint32_t(offset)) : "memory");
}

}  // namespace pc::real
