// scroller.h -- the ticker: the show's main loop
//
// Called once by RunShow after FadeIn, with WorkStrip and BackStrip allocated.
// Maps bank 4, scrolls the message through the band until a key is waiting
// (the key is left in the buffer), puts the bare picture back and fades out.
#pragma once

#include <cstdint>

#include "pc/regs.h"

// Two heap blocks of 40 lines of 640 bytes: the frame being composed, and the
// picture under the band as it was at the start of the message.
extern pc::FarPtr WorkStrip;
extern pc::FarPtr BackStrip;

// The band on the screen: lines 419 to 458, offsets 6016 to 31615 of the
// window once bank 4 is mapped.
extern pc::FarPtr ScrollStrip;

void RunScroller();

// The frames one run of the message takes, from the scroll position 0 to the
// message's end, one retrace each; then the message starts again.
uint32_t MessageRunFrames();
