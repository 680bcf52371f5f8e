// bios.h -- the video BIOS entry and the I/O ports, as a real-mode program reaches them
#pragma once

#include <cstdint>

#include "pc/regs.h"

namespace pc {

// INT 10h: functions 00h, 01h, 02h, 03h, 1100h, 1130h, 12h/BL=36h and VBE
// 4F00h, 4F01h, 4F02h, 4F05h. Results come back in the block and in the
// buffers that ES:DI names, at the offsets of the published layouts.
// (Virtual PC: video_bios.cpp.)
void Int10(Regs& regs);

// Port input and output: 3C7h-3C9h the DAC, 3DAh input status 1 (bit 3:
// vertical retrace). (Virtual PC: video_card.cpp, beside the card's
// registers; reading 3DAh follows the virtual clock.)
uint8_t In(uint16_t port);
void Out(uint16_t port, uint8_t value);

}  // namespace pc

// The PC's inline parts (its include folder's inline/bios.h).
#include <inline/bios.h>
