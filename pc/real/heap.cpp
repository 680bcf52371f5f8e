// heap.cpp -- the real PC's heap: DOS memory blocks (INT 21h/48h, 49h)
//
// A block is a whole DOS memory block, its far address offset 0. MaxAvail is
// the largest block DOS could give. Freeing what is not a block is run-time
// error 204, as on the virtual PC.
#include "pc/dos.h"
#include "pc/real/gates.h"

namespace pc {

uint32_t MaxAvail() {
    real::DosRegs r;
    r.eax = 0x4800;
    r.ebx = 0xFFFF;
    r = real::Interrupt(0x21, r);
    // DOS refuses FFFFh paragraphs with BX = the largest block it has.
    if (!(r.flags & real::kCarryFlag)) {
        real::DosRegs f;
        f.eax = 0x4900;
        f.es = uint16_t(r.eax);
        real::Interrupt(0x21, f);
        return 0xFFFFu * 16;
    }
    return uint32_t(uint16_t(r.ebx)) * 16;
}

FarPtr GetMem(uint16_t bytes, const char* place) {
    if (bytes == 0) return FarPtr{};
    real::DosRegs r;
    r.eax = 0x4800;
    r.ebx = (uint32_t(bytes) + 15) / 16;
    r = real::Interrupt(0x21, r);
    if (r.flags & real::kCarryFlag) RunError(203, place);
    return FarPtr{uint16_t(r.eax), 0};
}

void FreeMem(FarPtr block, uint16_t bytes) {
    if (bytes == 0) return;
    if (block.offset != 0 || block.segment == 0) RunError(204, "FreeMem");
    real::DosRegs r;
    r.eax = 0x4900;
    r.es = block.segment;
    if (real::Interrupt(0x21, r).flags & real::kCarryFlag) RunError(204, "FreeMem");
}

}  // namespace pc
