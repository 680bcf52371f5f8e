// video_services.h -- the retrace wait, the DAC, the refresh switch, the text
// screen and the text-mode character sets
//
// Called by RunShow (SaveTextScreen, SetRefresh off), the fades and the ticker
// (WaitRetrace, SetDacEntry) and the exit effect (the rest).
#pragma once

#include <cstdint>

#include "pc/regs.h"

// The colour text page as SaveTextScreen found it: 25 rows of 80 cells,
// character then attribute; the cursor as the BIOS gave it (DX, CX).
extern uint8_t SavedTextScreen[4000];
extern uint16_t SavedCursorPos;     // high byte row, low byte column
extern uint16_t SavedCursorShape;   // high byte first scan line, low byte last

// Returns at the start of a vertical retrace; one in progress runs out first.
void WaitRetrace();
// One DAC entry: index to 3C8h, then red, green, blue to 3C9h, unchanged.
void SetDacEntry(uint8_t Index, uint8_t Red, uint8_t Green, uint8_t Blue);
// Any On other than 0 switches the refresh on; 0 blanks the screen.
void SetRefresh(uint8_t On);

void SaveTextScreen();
// Puts back the contents, then the cursor position, then its shape.
void RestoreTextScreen();

// The ROM's 8 x 16 character set, 256 characters of 16 bytes.
pc::FarPtr GetRomFont();
// Loads 256 characters of 16 bytes from Table into character block 0.
void LoadUserFont(pc::FarPtr Table);
