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
// velmora-pack judges a picture with the same code reader and table rules
// (lzw_codes.h, counted instead of drawn: tools/pack/image_data.h).
#pragma once

#include <cstdint>

#include "pc/dos.h"
#include "picture/gif_descriptors.h"

inline constexpr uint16_t DecodeBufferSize = 64000;

// Heap blocks of DecodeBufferSize bytes, only while DecodeImage runs.
extern pc::FarPtr GatheredBuffer;   // the sub-blocks' payload, without length bytes
extern pc::FarPtr RawBuffer;        // file bytes as read

// History: the pixels of the strings since the last clear code, in heap
// blocks of HistoryBlockBytes that DecodeImage takes as the stream needs them
// and the heap can spare, and frees before it returns; HistoryBlockCount of
// them, at most kHistoryBlocksMost. With none, every string is spelt out
// from the table.
inline constexpr uint16_t HistoryBlockBytes = 64000;
inline constexpr uint16_t kHistoryBlocksMost = 8;
extern pc::FarPtr HistoryBlocks[kHistoryBlocksMost];
extern uint16_t HistoryBlockCount;

// Ends the program with exit code 1 when the heap's largest free block is
// smaller than DecodeBufferSize; else allocates one and stores it in Buffer.
void AllocDecodeBuffer(pc::FarPtr& Buffer);

// Decodes the image data at the file position through EmitPixel; returns
// after the end code or the end of the data, with both buffers freed.
void DecodeImage(pc::File& File, const GifHeader& Header, const ImageDescriptor& Descriptor);
