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
#pragma once

#include <cstdint>

#include "pc/dos.h"
#include "picture/gif_descriptors.h"

inline constexpr uint16_t DecodeBufferSize = 64000;
inline constexpr int kMaxCodeWidth = 12;
inline constexpr int kTableEntries = 4096;
// The longest string a table of 4096 entries can describe, and room in front
// of it for the 8-byte stores that write a string out.
inline constexpr int kLongestString = kTableEntries;
inline constexpr int kStackSlack = 8;

// Heap blocks of DecodeBufferSize bytes, only while DecodeImage runs.
extern pc::FarPtr GatheredBuffer;   // the sub-blocks' payload, without length bytes
extern pc::FarPtr RawBuffer;        // file bytes as read

// Input position.
extern uint16_t RawIndex;        // next byte of RawBuffer
extern uint16_t RawCount;        // bytes the last file read delivered
extern uint16_t GatheredCount;   // bytes held in GatheredBuffer
extern int32_t BitPos;           // bit offset of the next code in GatheredBuffer
extern uint32_t ByteIndex;       // BitPos div 8
extern bool BlocksEnded;         // the terminating block, or the end of the file, was met

// Code parameters.
extern uint8_t CodeWidth;
extern uint8_t InitialWidth;
extern uint16_t CodeMask;
extern uint16_t CodeLimit;
extern uint16_t ClearCode;
extern uint16_t EndCode;
extern uint16_t FirstFree;
extern uint16_t NextFree;

// Working values.
extern uint16_t Code;      // the code just read
extern uint16_t OldCode;   // the code before, as the next table entry's prefix
extern uint8_t FinChar;    // first pixel of the string expanded last
extern uint8_t PixelMask;  // 2^BitsPerPixel - 1

// The string table: code k from FirstFree up to NextFree - 1 stands for the
// string of PrefixTable[k] followed by the pixel SuffixTable[k]; a code below
// ClearCode stands for itself as one pixel.
extern uint16_t PrefixTable[kTableEntries];
extern uint8_t SuffixTable[kTableEntries];

// The same strings in the shapes in which they are written out. A string of
// up to 7 pixels is whole in ShortStrings: pixel i in byte i, the length in
// the top byte. Longer strings (top byte kLongString) are in StringChunks:
// the last tail_length pixels in the top bytes of `tail`, and in front of
// them the string of `block`, whose length is a multiple of 8; written out 8
// pixels per step, last pixel first.
inline constexpr uint64_t kLongString = 0xFF;
extern uint64_t ShortStrings[kTableEntries];
struct StringChunk {
    uint64_t tail = 0;
    uint16_t length = 8;       // pixels in the string, 8 to kLongestString
    uint16_t block = 0;
    uint8_t tail_length = 8;   // 1 to 8
    uint8_t first = 0;         // the string's first pixel
};
extern StringChunk StringChunks[kTableEntries];

// A string is expanded onto the stack from its end, last pixel first, and
// emitted from OutputStack[kStackSlack] on; StackCount pixels.
extern uint8_t OutputStack[kStackSlack + kLongestString + 8];
extern uint16_t StackCount;

// Ends the program with exit code 1 when the heap's largest free block is
// smaller than DecodeBufferSize; else allocates one and stores it in Buffer.
void AllocDecodeBuffer(pc::FarPtr& Buffer);

// The next byte of the image data, refilling RawBuffer from the file when it
// is used up; -1 once the file has no more bytes.
int16_t NextRawByte();

// Appends sub-blocks' payload to GatheredBuffer until the terminating block
// or until it holds more than DecodeBufferSize - 255 bytes. Appends nothing
// once the terminator or the end of the file has been met.
void GatherBlocks(pc::File& File);

// Reads the next code into Code, first moving the last unread bytes down and
// gathering more when three or fewer remain. False at the end of the data.
bool ReadCode();

// Back to the initial code width with an empty table.
void ResetCodeTable();

// Decodes the image data at the file position through EmitPixel; returns after
// the end code or the end of the data, with both buffers freed. A minimum code
// size outside 2 to 8 decodes nothing.
void DecodeImage(pc::File& File, const GifHeader& Header, const ImageDescriptor& Descriptor);
