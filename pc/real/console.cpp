// console.cpp -- the real PC's console: text onto the colour text page at the BIOS cursor, keys, delays
//
// As on the virtual PC: output goes straight to B800h (not through DOS) in
// attribute 07h, over the whole 80 x 25 screen, CR LF line ends, scrolling
// at the bottom; the cursor is the BIOS's (0040:0050h, page 0). Keys come
// from INT 16h. The word 0000h that the BIOS puts into the buffer for
// Ctrl+Break is no key: Ctrl+Break goes to the break check only.
//
// Delay: INT 15h/86h (wait CX:DX microseconds), which AT BIOSes and DOSBox
// offer; where the BIOS refuses it (carry set), the BIOS tick count at
// 0040:006Ch, in steps of 55 ms.
#include "pc/console.h"

#include "pc/real/gates.h"
#include "pc/real/program.h"

namespace pc {
namespace {

constexpr uint16_t kBiosData = 0x0040;
constexpr uint16_t kCursorOffset = 0x0050;
constexpr uint16_t kTickOffset = 0x006C;
constexpr uint16_t kBlankCell = kTextAttribute << 8 | ' ';   // a space in the text attribute
constexpr uint32_t kTickUs = 54925;

uint8_t pending_scan = 0;

uint16_t CellOffset(int row, int column) { return uint16_t((row * kTextColumns + column) * 2); }

void BlankRow(int row) {
    for (int c = 0; c < kTextColumns; ++c) real::FarPokeWord(kTextSegment, CellOffset(row, c), kBlankCell);
}

void SetCursor(int row, int column) {
    real::DosRegs r;
    r.eax = 0x0200;
    r.edx = uint32_t(row << 8 | column);
    real::Interrupt(0x10, r);
}

void Put(char ch, int& row, int& column) {
    StepCursor(
        ch, row, column,
        [ch](int r, int c) {
            real::FarPokeWord(kTextSegment, CellOffset(r, c), uint16_t(kTextAttribute << 8 | uint8_t(ch)));
        },
        [] {
            real::FarCopy(kTextSegment, CellOffset(1, 0), kTextSegment, 0,
                          uint32_t(kTextColumns * 2 * (kTextRows - 1)));
            BlankRow(kTextRows - 1);
        });
}

void PutText(std::string_view text) {
    const uint16_t cursor = real::FarPeekWord(kBiosData, kCursorOffset);
    int row = cursor >> 8, column = cursor & 0xFF;
    if (row >= kTextRows) row = kTextRows - 1;
    if (column >= kTextColumns) column = kTextColumns - 1;
    for (char ch : text) Put(ch, row, column);
    SetCursor(row, column);
}

// INT 16h/01h: the next key without taking it; 0000h entries are taken and skipped.
bool BiosKeyWaiting() {
    for (;;) {
        real::DosRegs r;
        r.eax = 0x0100;
        r = real::Interrupt(0x16, r);
        if (r.flags & real::kZeroFlag) return false;
        if (uint16_t(r.eax) != 0) return true;
        r.eax = 0x0000;
        real::Interrupt(0x16, r);
    }
}

void TickDelay(uint16_t ms) {
    const uint32_t ticks = (uint32_t(ms) * 1000 + kTickUs - 1) / kTickUs;
    uint16_t last = real::FarPeekWord(kBiosData, kTickOffset);
    for (uint32_t passed = 0; passed < ticks;) {
        const uint16_t now = real::FarPeekWord(kBiosData, kTickOffset);
        if (now != last) {
            ++passed;
            last = now;
        }
    }
}

}  // namespace

void real::CheckBreakAtConsole() {
    if (!DosBreakPending) return;
    DosBreakPending = 0;
    if (!DosCheckBreak) return;
    PutText("^C\r\n");
    EndProgram(255);
}

void ClrScr() {
    real::CheckBreakAtConsole();
    for (int r = 0; r < kTextRows; ++r) BlankRow(r);
    SetCursor(0, 0);
}

void Write(std::string_view text) {
    real::CheckBreakAtConsole();
    PutText(text);
}

void WriteLn(std::string_view text) {
    Write(text);
    PutText("\r\n");
}

void SetCheckBreak(bool on) {
    DosCheckBreak = on ? 1 : 0;
    if (!on) DosBreakPending = 0;
}

bool real::KeyPressedSlow() {
    CheckBreakAtConsole();
    return DosScanPending || BiosKeyWaiting();
}

uint8_t ReadKey() {
    real::CheckBreakAtConsole();
    if (DosScanPending) {
        DosScanPending = 0;
        return pending_scan;
    }
    uint16_t key = 0;
    while (key == 0) {
        while (!BiosKeyWaiting()) real::CheckBreakAtConsole();
        real::DosRegs r;
        r.eax = 0x0000;
        key = uint16_t(real::Interrupt(0x16, r).eax);
    }
    const uint8_t ascii = uint8_t(key);
    if (ascii == 0) {
        DosScanPending = 1;
        pending_scan = uint8_t(key >> 8);
    }
    return ascii;
}

void Delay(uint16_t ms) {
    real::CheckBreakAtConsole();
    if (ms == 0) return;
    const uint32_t us = uint32_t(ms) * 1000;
    real::DosRegs r;
    r.eax = 0x8600;
    r.ecx = us >> 16;
    r.edx = us & 0xFFFF;
    if (real::Interrupt(0x15, r).flags & real::kCarryFlag) TickDelay(ms);
}

}  // namespace pc
