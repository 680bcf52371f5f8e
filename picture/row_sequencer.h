// row_sequencer.h -- turns the decoder's pixel sequence into screen positions
//
// StartImage puts the position at the image's top-left pixel; EmitPixel
// stores one pixel through PutPixel and steps on, at a row's end to the next
// row, top to bottom or in the four interlace passes. Pixels beyond the
// image's Width x Height are dropped.
//
// Between EmitPixel calls the decoder may store pixels itself along a row
// run: display bytes that the next pixels reach within one row (its last
// pixel among them), with no window move and no pixel beyond the image. The
// first pixel of a bank that is not mapped is never in a run, so PutPixel
// meets it and moves the window.
#pragma once

#include <cstdint>

#include "pc/memory.h"
#include "picture/gif_descriptors.h"

extern int16_t PosX;   // column of the next pixel (behind by the pixels of an open run)
extern int16_t PosY;   // row of the next pixel
extern uint8_t Pass;   // interlace pass, 0 to 3
extern uint32_t PixelsLeft;   // pixels the image still takes (behind by those of an open run)

// Module start-up step; does nothing.
void PictureInit();

// Puts the position at the image's top-left pixel in pass 0.
void StartImage(const ImageDescriptor& Descriptor);

// One pixel: PutPixel at the position, then one step on.
void EmitPixel(const ImageDescriptor& Descriptor, uint8_t Colour);

// True once the image has all its pixels: EmitPixel drops the rest.
inline bool ImageComplete() { return PixelsLeft == 0; }

// The run's room: the next `room` pixels go to bytes 0 to room - 1 of
// `span`, which holds no more; 0 (span left as it was): the next pixel goes
// through EmitPixel. (The span through a reference and the room as the
// result, not a struct: one read back whole just after it was written waits
// for the stores.)
uint32_t OpenRowRun(const ImageDescriptor& Descriptor, pc::FarSpan& span);

// `count` pixels of the open run were stored: the position moves past them,
// to the next row after the row's last pixel.
void AdvanceRowRun(const ImageDescriptor& Descriptor, uint32_t count);
