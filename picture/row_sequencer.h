// row_sequencer.h -- turns the decoder's pixel sequence into screen positions
//
// LoadPicture calls StartImage after the image descriptor; DecodeImage hands
// every pixel, in stream order, to EmitPixel (or a run of them to EmitPixels),
// which stores it through PutPixel and steps along the row, then to the next
// row, top to bottom or in the four interlace passes. Pixels beyond the
// image's Width x Height are dropped.
#pragma once

#include <cstdint>
#include <cstring>

#include "picture/gif_descriptors.h"

extern int16_t PosX;   // column of the next pixel
extern int16_t PosY;   // row of the next pixel
extern uint8_t Pass;   // interlace pass, 0 to 3

// Pixels the image still takes; later ones are dropped.
extern uint32_t PixelsLeft;

// A run of display bytes that the next pixels reach without ending a row,
// moving the window or leaving one host page: the next FastRunRoom pixels are
// stored from FastRunTarget on, and at least 8 bytes of the page follow the
// run's last byte. Only EmitPixels opens it.
extern uint8_t* FastRunTarget;
extern uint32_t FastRunRoom;

// Module start-up step; does nothing.
void PictureInit();

// Puts the position at the image's top-left pixel in pass 0, and the decoder
// at the start of its input (BitPos, RawIndex).
void StartImage(const ImageDescriptor& Descriptor);

// One pixel: PutPixel at the position, then one step on.
void EmitPixel(const ImageDescriptor& Descriptor, uint8_t Colour);

void EmitPixelsSlow(const ImageDescriptor& Descriptor, const uint8_t* colours, uint32_t count);

// Stores `count` pixels at `target`, 8 bytes at a time. The last store keeps
// the bytes beyond the run as they were, so 8 bytes after the run must be
// addressable, at `colours` as at `target`.
inline void StorePixels(uint8_t* target, const uint8_t* colours, uint32_t count) {
    while (count > 8) {
        std::memcpy(target, colours, 8);
        target += 8;
        colours += 8;
        count -= 8;
    }
    uint64_t kept = 0;
    uint64_t stored = 0;
    std::memcpy(&kept, target, 8);
    std::memcpy(&stored, colours, 8);
    const uint64_t mask = ~uint64_t(0) >> (64 - 8 * count);
    stored = (stored & mask) | (kept & ~mask);
    std::memcpy(target, &stored, 8);
}

// The same as EmitPixel for each of `count` pixels in turn: the same bytes,
// the same window moves at the same pixels. 8 bytes after the last colour
// must be readable.
inline void EmitPixels(const ImageDescriptor& Descriptor, const uint8_t* colours, uint32_t count) {
    if (count <= FastRunRoom && count > 0) {
        StorePixels(FastRunTarget, colours, count);
        FastRunTarget += count;
        FastRunRoom -= count;
        PixelsLeft -= count;
        PosX = int16_t(PosX + int32_t(count));
        return;
    }
    EmitPixelsSlow(Descriptor, colours, count);
}
