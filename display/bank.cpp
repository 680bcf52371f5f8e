// bank.cpp -- the display state and the VBE bank routines
//
// VBE function 05h (display window control): AX = 4F05h, BH = 00h set the
// window position, BL = window (00h A, 01h B), DX = position in units of the
// window granularity.
#include "display/bank.h"

#include "pc/bios.h"

uint16_t CurrentBank = 0xFFFF;
void (*SetBank)() = SetBankNone;
uint16_t LineWidth = 0;
uint16_t BankSegment = 0xA000;

void DisplayInit() {
    CurrentBank = 0xFFFF;
    SetBank = SetBankNone;
    BankSegment = 0xA000;
}

namespace {

constexpr uint8_t kWindowA = 0x00;
constexpr uint8_t kWindowB = 0x01;

void SetWindowPosition(uint8_t window, uint16_t position) {
    pc::Regs regs;
    regs.ax = 0x4F05;
    regs.set_bh(0x00);
    regs.set_bl(window);
    regs.dx = position;
    pc::Int10(regs);
}

}  // namespace

void SetBankNone() {}

void SetBankGran64() {
    SetWindowPosition(kWindowB, CurrentBank);
    SetWindowPosition(kWindowA, CurrentBank);
    BankSegment = 0xA000;
}

// A 128 KB window starts on a 128 KB boundary, so an odd 64 KB bank lies in
// its upper half: it is reached from B000h, not A000h, or half the picture
// would land on the even bank below it.
void SetBankGran128() {
    const uint16_t unit = uint16_t(CurrentBank >> 1);
    SetWindowPosition(kWindowB, unit);
    SetWindowPosition(kWindowA, unit);
    BankSegment = (CurrentBank & 1) ? 0xB000 : 0xA000;
}
