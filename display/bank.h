// bank.h -- the display state and the bank-switched pixel output
//
// Called by the picture's row sequencer (PutPixel) and by the ticker, which
// maps bank 4 itself: whoever maps a bank stores its number in CurrentBank
// first and then calls the SetBank hook.
#pragma once

#include <cstdint>

#include "pc/memory.h"

extern uint16_t CurrentBank;      // 64 KB bank the window shows; FFFFh: none yet
extern void (*SetBank)();         // maps bank CurrentBank into the window
extern uint16_t LineWidth;        // bytes per display line, set with the mode

// Sets CurrentBank to FFFFh and SetBank to SetBankNone.
void DisplayInit();

void SetBankNone();
void SetBankGran64();
void SetBankGran128();

// Segment through which bank CurrentBank is addressed: A000h, or B000h for an
// odd bank behind a 128 KB window.
extern uint16_t BankSegment;

inline void PutPixel(uint16_t x, uint16_t y, uint8_t colour) {
    const uint32_t linear = uint32_t(x) + uint32_t(y) * uint32_t(LineWidth);
    const uint16_t bank = uint16_t(linear >> 16);
    if (bank != CurrentBank) {
        CurrentBank = bank;
        SetBank();
    }
    pc::PokeByte(pc::FarPtr{BankSegment, uint16_t(linear)}, colour);
}
