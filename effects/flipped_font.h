// flipped_font.h -- the exit effect: the saved text screen with an upside-down font
//
// Called by RunShow in text mode 3, after the ticker. Shows the saved screen
// with every character mirrored top to bottom for 5 seconds, then loads the
// ROM 8 x 16 set into block 0 again.
#pragma once

#include <cstdint>

// 256 characters of 16 rows: the first 4096 bytes of the GlyphTable's storage,
// free once the ticker has ended.
extern uint8_t* const FontBuffer;

void ShowFlippedScreen();
