// console.cpp -- the console: text straight onto the colour text page at the BIOS cursor
//
// Output goes through the memory map to B800h (not through DOS), in the text
// attribute 07h, in a window of the whole 80 x 25 screen; the line end is
// CR LF; the screen scrolls up at the bottom.
#include <cstring>

#include "pc/console.h"
#include "pc/memory.h"
#include "pc/virtual/private/clock.h"
#include "pc/virtual/private/costs.h"
#include "pc/virtual/private/keyboard.h"
#include "pc/virtual/private/runtime.h"
#include "pc/virtual/private/video_card.h"

namespace pc {
namespace {

FarPtr Cell(int row, int column) { return FarPtr{kTextSegment, uint16_t((row * kTextColumns + column) * 2)}; }

void BlankRow(int row) {
    for (int c = 0; c < kTextColumns; ++c) {
        PokeByte(Cell(row, c), ' ');
        PokeByte(FarPtr{kTextSegment, uint16_t(Cell(row, c).offset + 1)}, kTextAttribute);
    }
}

void ScrollUp() {
    for (int r = 1; r < kTextRows; ++r) {
        for (int i = 0; i < kTextColumns * 2; ++i) {
            const FarPtr from{kTextSegment, uint16_t(r * kTextColumns * 2 + i)};
            PokeByte(FarPtr{kTextSegment, uint16_t((r - 1) * kTextColumns * 2 + i)}, PeekByte(from));
        }
    }
    BlankRow(kTextRows - 1);
}

void Put(char ch) {
    uint16_t& cursor = detail::Card().cursor_position[0];
    int row = cursor >> 8, column = cursor & 0xFF;
    if (row >= kTextRows) row = kTextRows - 1;
    if (column >= kTextColumns) column = kTextColumns - 1;
    StepCursor(
        ch, row, column,
        [ch](int r, int c) {
            PokeByte(Cell(r, c), uint8_t(ch));
            PokeByte(FarPtr{kTextSegment, uint16_t(Cell(r, c).offset + 1)}, kTextAttribute);
        },
        ScrollUp);
    cursor = uint16_t(row << 8 | column);
}

}  // namespace

void ClrScr() {
    detail::Spend(detail::cost::kClrScrNs);
    detail::CheckBreakAtConsole();
    for (int r = 0; r < kTextRows; ++r) BlankRow(r);
    detail::Card().cursor_position[0] = 0;
}

void Write(std::string_view text) {
    detail::Spend(detail::cost::kConsoleNs + detail::cost::kConsoleCharNs * int64_t(text.size()));
    detail::CheckBreakAtConsole();
    for (char ch : text) Put(ch);
}

void WriteLn(std::string_view text) {
    Write(text);
    Put('\r');
    Put('\n');
}

void Delay(uint16_t ms) {
    detail::Spend(0);
    detail::CheckBreakAtConsole();
    detail::AdvanceTo(detail::Now() + int64_t(ms) * 1'000'000);
}

}  // namespace pc
