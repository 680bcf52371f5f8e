// inline/console.h -- the real PC's keyboard poll, inline: the picture decoder polls once per code
//
// No key waits while the BIOS's type-ahead buffer is empty (its head at
// 0040:001Ah equals its tail at 001Ch), no break is pending and ReadKey has
// no scan code to give: two loads through FS. Else INT 16h decides.
#pragma once

#include <cstdint>

extern "C" volatile uint8_t DosBreakPending;   // start.S's INT 1Bh handler sets it

namespace pc {

namespace real {
extern bool scan_code_pending;   // ReadKey gave 0: the scan code comes next
bool KeyPressedSlow();
}  // namespace real

inline bool KeyPressed() {
    uint16_t head, tail;
    asm volatile("movw %w2, %%fs\n\tmovw %%fs:0x1A, %0\n\tmovw %%fs:0x1C, %1"
                 : "=r"(head), "=r"(tail)
                 : "r"(uint16_t(0x40))
                 : "memory");
    if (head == tail && DosBreakPending == 0 && !real::scan_code_pending) return false;
    return real::KeyPressedSlow();
}

}  // namespace pc
