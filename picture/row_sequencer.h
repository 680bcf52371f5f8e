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
// stored from FastRunTarget on. Only EmitPixels opens it.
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

// The same as EmitPixel for each of `count` pixels in turn: the same bytes,
// the same window moves at the same pixels.
inline void EmitPixels(const ImageDescriptor& Descriptor, const uint8_t* colours, uint32_t count) {
    if (count <= FastRunRoom) {
        uint8_t* target = FastRunTarget;
        // Exact-length copies: bytes next to the run belong to other pixels.
        if (count >= 8) {
            if (count <= 16) {
                std::memcpy(target, colours, 8);
                std::memcpy(target + count - 8, colours + count - 8, 8);
            } else {
                std::memcpy(target, colours, count);
            }
        } else if (count >= 4) {
            std::memcpy(target, colours, 4);
            std::memcpy(target + count - 4, colours + count - 4, 4);
        } else if (count >= 2) {
            std::memcpy(target, colours, 2);
            std::memcpy(target + count - 2, colours + count - 2, 2);
        } else if (count == 1) {
            *target = *colours;
        }
        FastRunTarget = target + count;
        FastRunRoom -= count;
        PixelsLeft -= count;
        PosX = int16_t(PosX + int32_t(count));
        return;
    }
    EmitPixelsSlow(Descriptor, colours, count);
}
