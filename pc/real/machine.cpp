// machine.cpp -- the real PC's video BIOS entry and the far address of its own storage
//
// The program's own storage is its one segment (DS); everything else
// (display memory, the text page, the ROM, heap blocks) is reached through
// far copies and far bytes (inline/memory.h); the ports are inline too
// (inline/bios.h).
#include "pc/bios.h"
#include "pc/memory.h"
#include "pc/real/gates.h"

namespace pc {

void Int10(Regs& regs) {
    real::DosRegs r;
    r.eax = regs.ax;
    r.ebx = regs.bx;
    r.ecx = regs.cx;
    r.edx = regs.dx;
    r.ebp = regs.bp;
    r.edi = regs.di;
    r.es = regs.es;
    r = real::Interrupt(0x10, r);
    regs.ax = uint16_t(r.eax);
    regs.bx = uint16_t(r.ebx);
    regs.cx = uint16_t(r.ecx);
    regs.dx = uint16_t(r.edx);
    regs.bp = uint16_t(r.ebp);
    regs.di = uint16_t(r.edi);
    regs.es = r.es;
}

FarPtr ProgramAddress(const void* storage, uint32_t) { return FarPtr{real::DataSegment(), real::NearOffset(storage)}; }

}  // namespace pc
