// fades.h -- the palette fades
//
// FadeIn: called by RunShow after the picture is decoded (refresh off); blacks
// entries 0 to 254, switches the refresh on and gives entry i its colour at
// retrace i. FadeOut: called by the ticker at its end; darkens all 256 entries
// in 64 steps to black and leaves PictureColours 0 to 255 at zero.
#pragma once

void FadeIn();
void FadeOut();
