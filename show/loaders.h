// loaders.h -- the resource block's first three sections, read from the program file
//
// Called by RunShow, in this order, each with the program file's name and the
// section's absolute position. Each opens and closes the file by itself; any
// failed file operation ends the program with a run-time error (its DOS code,
// or 100 when the file ends inside the section).
#pragma once

#include <cstdint>

#include "pc/regs.h"
#include "show/shared.h"

// The ticker's typeface: glyph c is 20 rows of one byte from byte 20 * c on,
// bit 7 the leftmost pixel. Its first 4096 bytes later hold the exit effect's
// character set.
extern uint8_t GlyphTable[5120];
// Far address of GlyphTable, set once the table has been read whole.
extern pc::FarPtr GlyphTablePtr;
// The ticker's colours: 6-bit red, green, blue.
extern RgbTriple CycleTable[256];
// The ticker line: 40 spaces, the text with each line end as five spaces and
// without a final Ctrl-Z, 5 spaces. Bytes from MessageLength on mean nothing.
extern uint8_t MessageBuffer[4096];
extern uint16_t MessageLength;

void LoadGlyphTable(const char* FileName, int32_t Position);
void LoadCycleTable(const char* FileName, int32_t Position);
void LoadMessage(const char* FileName, int32_t Position);
// The ticker line from the message section's 765 bytes as stored: what
// LoadMessage does once it has read them. velmora-pack --info calls it too.
void LayOutMessage(const uint8_t (&Stored)[765]);
