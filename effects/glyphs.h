// glyphs.h -- the ticker's text drawn off screen, and the word block copy
//
// Called by the ticker (DrawTextLine, CopyWords) and the exit effect
// (CopyWords). Nothing here touches the screen or the palette by itself.
#pragma once

#include <cstdint>

#include "pc/regs.h"

// One 8 x 20 glyph of the GlyphTable into the WorkStrip (pitch 640) with its
// top-left pixel at (x, y): set bits get colour, clear bits stay. No clipping:
// callers keep x + 7 <= 639 and y + 19 <= 39.
void DrawGlyph(uint16_t x, uint16_t y, uint8_t character, uint8_t colour);

// The part of the message visible at scroll position `position`: message
// index k >= 1 at column 16k - 1 - position, at most 39 glyphs, none from
// MessageLength on.
void DrawTextLine(uint16_t position, uint16_t y, uint8_t colour);

// Forward copy of count 16-bit words; the regions do not overlap.
void CopyWords(pc::FarPtr source, pc::FarPtr destination, uint16_t count);
// The same counted in bytes, for the ticker's 16-byte edge pieces.
void CopyBytes(pc::FarPtr source, pc::FarPtr destination, uint16_t count);
