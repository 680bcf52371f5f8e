// console.h -- the console the show writes to and reads from: text at the cursor, the keyboard, delays
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

// The colour text page both PCs' consoles write to: 80 x 25 cells at
// B800h:0000h, row by row, each a character and its attribute; the console's
// text attribute is 07h.
inline constexpr uint16_t kTextSegment = 0xB800;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr uint8_t kTextAttribute = 0x07;

// Output goes straight onto the text page at the cursor, in the console's
// text attribute, scrolling at the bottom; it is not DOS standard output.
void ClrScr();
void Write(std::string_view text);
void WriteLn(std::string_view text = {});
// With the check off, Ctrl-Break neither ends the program nor writes anything.
void SetCheckBreak(bool on);

// Whether a keystroke is waiting, without taking it. Programs poll it in
// their tightest loops (the picture decoder once per code).
bool KeyPressed();
// A poll that a PC may answer without letting anything happen that could be
// seen: true when it did (no key waits, and nothing looked at memory in the
// time it took); false when the program must poll with KeyPressed. The
// picture decoder puts the screen in order only before such a poll.
bool KeyPollQuiet();
// Takes one character; an extended key gives 0, then its scan code.
uint8_t ReadKey();

void Delay(uint16_t ms);

// Both PCs' consoles move the cursor over a character alike: CR to the row's
// start, LF a row down, BS a column left (not past the start), BEL nowhere;
// any other character goes into the cell at the cursor (put_cell(row,
// column)) and the cursor moves right, to the next row's start after the last
// column. Past the last row, scroll_up() moves the page up a row and the
// cursor stays on the last row.
template <typename PutCell, typename ScrollUp>
inline void StepCursor(char ch, int& row, int& column, PutCell put_cell, ScrollUp scroll_up) {
    switch (ch) {
    case '\r': column = 0; break;
    case '\n': ++row; break;
    case '\b': if (column > 0) --column; break;
    case '\a': break;
    default:
        put_cell(row, column);
        if (++column == kTextColumns) {
            column = 0;
            ++row;
        }
        break;
    }
    if (row == kTextRows) {
        scroll_up();
        row = kTextRows - 1;
    }
}

}  // namespace pc

// The PC's inline parts (its include folder's inline/console.h).
#include <inline/console.h>
