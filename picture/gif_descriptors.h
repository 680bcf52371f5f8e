// gif_descriptors.h -- the GIF header, logical screen descriptor and image descriptor
//
// Called by LoadPicture, once each, in this order; both read from the current
// file position, never seek, and report a status that the loader acts on by
// stopping. They never end the program.
#pragma once

#include <cstdint>

#include "pc/dos.h"
#include "show/shared.h"

inline constexpr char GifSignature[3] = {'G', 'I', 'F'};

// Reader statuses (16-bit, signed).
inline constexpr int16_t kGifOk = 0;
inline constexpr int16_t kGifShortHeader = 100;     // fewer than 13 bytes and no I/O error
inline constexpr int16_t kGifNotGif = 10001;        // the first three bytes are not "GIF"
inline constexpr int16_t kGifBadDescriptor = -1;    // short, I/O error or no 2Ch separator
// ReadScreenDescriptor also returns the DOS error code of a failed header read.

struct GifHeader {
    char Signature[3];
    char Version[3];          // "87a", "89a": not examined
    uint16_t ScreenWidth;     // not used
    uint16_t ScreenHeight;    // not used
    uint8_t Flags;            // 7: global table; 6-4: colour resolution - 1; 2-0: bits per pixel - 1
    uint8_t Background;       // not used
    uint8_t AspectRatio;      // not used
    // Worked out from Flags.
    uint8_t HasGlobalTable;
    uint8_t BitsPerPixel;     // 1 to 8
    uint8_t ColourResolution; // 1 to 8, not used
    uint16_t TableEntries;    // 2 to 256
};

struct ImageDescriptor {
    uint8_t Separator;        // 2Ch
    int16_t Left;
    int16_t Top;
    int16_t Width;
    int16_t Height;
    uint8_t Flags;            // 7: local table; 6: interlaced; 2-0: local table bits - 1
    // Worked out from Flags.
    uint8_t Interlaced;
    uint8_t HasLocalTable;    // not acted upon: a local table stays in the stream
    uint8_t LocalBits;        // not used
};

// Clears Header and all 512 Colours, reads the 13 header bytes in one read and,
// when the header announces one, the global colour table in one read.
int16_t ReadScreenDescriptor(pc::File& File, GifHeader& Header, RgbTriple (&Colours)[512]);

// Clears Descriptor and reads the 10 descriptor bytes in one read.
int16_t ReadImageDescriptor(pc::File& File, ImageDescriptor& Descriptor);
