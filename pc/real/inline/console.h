// inline/console.h -- the real PC's keyboard poll, inline: the picture decoder polls once per code
//
// No key waits while the BIOS's type-ahead buffer is empty (its head at
// 0040:001Ah equals its tail at 001Ch) and neither a break nor a scan code
// for ReadKey is pending (DosKeyEvents, one word for both): a load, a
// compare and a test. Else INT 16h decides.
#pragma once

#include <cstdint>

// start.S: DosBreakPending (set by the INT 1Bh handler) and DosScanPending
// (ReadKey gave 0: the scan code comes next), two bytes read as this word.
extern "C" volatile uint16_t DosKeyEvents;

namespace pc {

namespace real {
bool KeyPressedSlow();
}  // namespace real

[[gnu::always_inline]] inline bool KeyPressed() {
    bool typed;
    uint16_t head;
    asm volatile("movw %w2, %%fs\n\tmovw %%fs:0x1A, %1\n\tcmpw %%fs:0x1C, %1"
                 : "=@ccne"(typed), "=&r"(head)
                 : "r"(uint16_t(0x40))
                 : "memory");
    if (!typed && DosKeyEvents == 0) return false;
    return real::KeyPressedSlow();
}

// The screen is looked at all the time.
inline bool KeyPollQuiet() { return false; }

}  // namespace pc
