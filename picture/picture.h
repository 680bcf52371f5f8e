// picture.h -- the picture decoder as the show sequence calls it
#pragma once

#include <cstdint>
#include "show/shared.h"

// The picture's colour table, 8-bit components as stored; entries it does not
// define are zero. Filled by LoadPicture, faded in and out by the effects.
extern RgbTriple PictureColours[512];

// Start-up step of the row sequencer; does nothing.
void PictureInit();

// Reads the GIF stream at Position of the file and decodes it into display
// memory; leaves its colours in PictureColours.
void LoadPicture(const char* FileName, int32_t Position);
