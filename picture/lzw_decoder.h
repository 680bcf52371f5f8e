// lzw_decoder.h -- the LZW decoder of the GIF image data and its input buffer
//
// LoadPicture calls DecodeImage once, right after StartImage, with the file
// positioned at the minimum code size byte. The file is read in chunks of
// DecodeBufferSize into RawBuffer; the sub-blocks' payload is gathered into
// GatheredBuffer, where codes run on across block boundaries. Each code's
// string goes to the row sequencer, and the keyboard is polled once per code
// (Esc ends the program with exit code 1, as does a heap too small for a
// buffer). Whatever the stream holds, decoding ends at its end code or at the
// end of its data, and nothing is written outside the tables and buffers.
//
// velmora-pack judges a picture with the same decoder (DecodeImageData):
// the same codes, strings and stops, counted instead of drawn.
#pragma once

#include <cstdint>
#include <span>

#include "pc/dos.h"
#include "picture/gif_descriptors.h"

inline constexpr uint16_t DecodeBufferSize = 64000;

// Heap blocks of DecodeBufferSize bytes, only while DecodeImage runs.
extern pc::FarPtr GatheredBuffer;   // the sub-blocks' payload, without length bytes
extern pc::FarPtr RawBuffer;        // file bytes as read

// Ends the program with exit code 1 when the heap's largest free block is
// smaller than DecodeBufferSize; else allocates one and stores it in Buffer.
void AllocDecodeBuffer(pc::FarPtr& Buffer);

// Decodes the image data at the file position through EmitPixel; returns
// after the end code or the end of the data, with both buffers freed.
void DecodeImage(pc::File& File, const GifHeader& Header, const ImageDescriptor& Descriptor);

// What the decoder met in a stream of image data: velmora-pack's verdict.
struct ImageDataFacts {
    bool decoded = false;           // the minimum code size and depth are ones it decodes
    bool leading_clear = false;     // the first code is a clear code
    bool end_code = false;          // decoding ended at an end code, not at the end of the data
    uint64_t pixels = 0;            // pixels of all strings, also beyond the image
    uint64_t strings = 0;           // strings, one for each code that is not a clear or end code
    uint32_t longest = 0;           // the longest string
    uint32_t clears = 0;            // clear codes, the first among them
    uint32_t codes_above_table = 0; // codes above NextFree
    uint32_t codes_past_full = 0;   // data codes while the table is full
    uint32_t blocks = 0;            // sub-blocks gathered
    uint64_t payload = 0;           // their bytes
    uint64_t after = 0;             // bytes taken from the stream: past the terminating block, or all
};

// `data` starts at the minimum code size byte; `bits_per_pixel` is the
// global table's depth, as DecodeImage takes it from the header.
ImageDataFacts DecodeImageData(std::span<const uint8_t> data, uint8_t bits_per_pixel);
