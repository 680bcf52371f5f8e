// row_sequencer.h -- turns the decoder's pixel sequence into screen positions
//
// LoadPicture calls StartImage after the image descriptor; DecodeImage hands
// every pixel, in stream order, to EmitPixel (or runs of them to EmitPixels
// and EmitShort), which stores it through PutPixel and steps along the row,
// then to the next row, top to bottom or in the four interlace passes. Pixels
// beyond the image's Width x Height are dropped.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "picture/gif_descriptors.h"

extern int16_t PosX;   // column of the next pixel (see SyncFastRun)
extern int16_t PosY;   // row of the next pixel
extern uint8_t Pass;   // interlace pass, 0 to 3

// Pixels the image still takes; later ones are dropped (see SyncFastRun).
extern uint32_t PixelsLeft;

// The fast run: display bytes FastRunBase[FastRunOffset] up to, not
// including, FastRunBase[FastRunEnd], which the next pixels reach without
// ending a row, moving the window or leaving one host page. FastRunKept
// holds what those bytes, and the 8 after them, held when the run was
// opened: a store of a few pixels writes 8 bytes and keeps the rest as they
// were, without reading back the display bytes it has just written. While a
// run is open, PosX and PixelsLeft lag behind by FastRunOffset, and the
// decoder may have written ahead: up to 8 bytes from FastRunOffset on, inside
// the run, may hold other values until TidyFastRun or SyncFastRun puts back
// the kept ones.
extern uint8_t* FastRunBase;
extern uint32_t FastRunOffset;
extern uint32_t FastRunEnd;
extern uint8_t FastRunKept[];

// Module start-up step; does nothing.
void PictureInit();

// Puts the position at the image's top-left pixel in pass 0, and the decoder
// at the start of its input (BitPos, RawIndex).
void StartImage(const ImageDescriptor& Descriptor);

// One pixel: PutPixel at the position, then one step on.
void EmitPixel(const ImageDescriptor& Descriptor, uint8_t Colour);

// Brings PosX and PixelsLeft up to date and closes the fast run, tidied.
void SyncFastRun();

// Puts back the bytes that the decoder wrote ahead of the position, so that
// display memory holds exactly the pixels drawn so far.
inline void TidyFastRun() {
    const uint32_t ahead = FastRunEnd > FastRunOffset ? FastRunEnd - FastRunOffset : 0;
    if (ahead > 0) std::memcpy(FastRunBase + FastRunOffset, FastRunKept + FastRunOffset, ahead < 8 ? ahead : 8);
}

void EmitPixelsSlow(const ImageDescriptor& Descriptor, const uint8_t* colours, uint32_t count);

static_assert(std::endian::native == std::endian::little, "pixels are packed into words low byte first");

// Stores 1 to 8 pixels, pixel i in byte i of `pixels`, at the fast run's
// position; the rest of the 8 bytes written keep their old values.
inline void StoreShort(uint64_t pixels, uint32_t count) {
    uint64_t kept = 0;
    std::memcpy(&kept, FastRunKept + FastRunOffset, 8);
    const uint64_t mask = ~uint64_t(0) >> (64 - 8 * count);
    const uint64_t stored = (pixels & mask) | (kept & ~mask);
    std::memcpy(FastRunBase + FastRunOffset, &stored, 8);
    FastRunOffset += count;
}

// The same as EmitPixel for each of `count` pixels in turn: the same bytes,
// the same window moves at the same pixels. 8 bytes after the last colour
// must be readable.
inline void EmitPixels(const ImageDescriptor& Descriptor, const uint8_t* colours, uint32_t count) {
    if (count <= FastRunEnd - FastRunOffset) {
        while (count > 8) {
            std::memcpy(FastRunBase + FastRunOffset, colours, 8);
            FastRunOffset += 8;
            colours += 8;
            count -= 8;
        }
        uint64_t pixels = 0;
        std::memcpy(&pixels, colours, 8);
        if (count > 0) StoreShort(pixels, count);
        return;
    }
    EmitPixelsSlow(Descriptor, colours, count);
}

// EmitPixels for 1 to 8 pixels held in a word, pixel i in byte i.
inline void EmitShort(const ImageDescriptor& Descriptor, uint64_t pixels, uint32_t count) {
    if (count <= FastRunEnd - FastRunOffset) {
        StoreShort(pixels, count);
        return;
    }
    uint8_t colours[16];
    std::memcpy(colours, &pixels, 8);
    EmitPixelsSlow(Descriptor, colours, count);
}
