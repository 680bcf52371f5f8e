// lzw_decoder.cpp -- the LZW decoder of the GIF image data and its input buffer
//
// Image data: one byte, the minimum code size m (2 to 8), then sub-blocks of
// a length byte (1 to 255) and that many bytes, ended by a zero length byte.
// Codes are packed least significant bit first, m + 1 bits wide at first and
// up to 12. ClearCode = 2^m resets the table, EndCode = 2^m + 1 ends the
// image, table codes start at FirstFree = 2^m + 2.
//
// Where a stream is not well formed, the decoder stays inside its tables:
//   - the first code acts as if a clear code came before it;
//   - the code after a clear code is one pixel, Code and PixelMask when it is
//     not a pixel code itself, and for the table it stands for that pixel;
//   - a code above NextFree is read as NextFree, the string not yet in the
//     table, and becomes the next entry like it;
//   - with the table full (NextFree 4096), codes stay 12 bits wide and add no
//     entries until a clear code;
//   - at the end of the data (the terminating block, or the end of the file)
//     without an end code, decoding stops; nothing after the terminator is
//     taken as a block.
// So every prefix names an earlier entry of the same table generation, no
// string is longer than the table, and the work is bounded by the input.
#include "picture/lzw_decoder.h"

#include <algorithm>
#include <cstring>

#include "pc/crt.h"
#include "pc/memory.h"
#include "picture/row_sequencer.h"

pc::FarPtr GatheredBuffer;
pc::FarPtr RawBuffer;

uint16_t RawIndex = 0;
uint16_t RawCount = 0;
uint16_t GatheredCount = 0;
int32_t BitPos = 0;
uint32_t ByteIndex = 0;
bool BlocksEnded = false;

uint8_t CodeWidth = 0;
uint8_t InitialWidth = 0;
uint16_t CodeMask = 0;
uint16_t CodeLimit = 0;
uint16_t ClearCode = 0;
uint16_t EndCode = 0;
uint16_t FirstFree = 0;
uint16_t NextFree = 0;

uint16_t Code = 0;
uint16_t CurCode = 0;
uint16_t OldCode = 0;
uint16_t InCode = 0;
uint8_t FinChar = 0;
uint8_t PixelMask = 0;

uint16_t PrefixTable[kTableEntries];
uint8_t SuffixTable[kTableEntries];
StringChunk StringChunks[kTableEntries];
uint8_t OutputStack[kStackSlack + kLongestString + 8];
uint16_t StackCount = 0;

namespace {

constexpr uint16_t kGatherLimit = DecodeBufferSize - 255;   // a further block still fits
constexpr uint8_t kEsc = 27;
constexpr int kMinCodeSizeLow = 2;
constexpr int kMinCodeSizeHigh = 8;

// Host addresses of the two heap buffers, and the file being decoded.
uint8_t* gathered = nullptr;
uint8_t* raw = nullptr;
pc::File* input = nullptr;

// Reads the next chunk of the file into RawBuffer; false when none came.
bool RefillRaw() {
    // A short read means the file has ended: nothing further is read.
    if (RawCount < DecodeBufferSize || input == nullptr) return false;
    uint16_t read = 0;
    pc::BlockRead(*input, raw, DecodeBufferSize, read);
    (void)pc::IOResult();   // not examined: a failed read simply delivers nothing
    RawCount = read;
    RawIndex = 0;
    return read > 0;
}

// One pixel code, as its own string.
void SetPixelString(uint16_t code, uint8_t pixel) {
    StringChunk& s = StringChunks[code];
    s.tail = uint64_t(pixel) << 56;
    s.length = 1;
    s.block = 0;
    s.tail_length = 1;
    s.first = pixel;
}

// Writes the string of `code` so that it ends just before `end`.
inline void WriteString(uint16_t code, uint8_t* end) {
    const uint8_t* start = end - StringChunks[code].length;
    uint8_t* at = end;
    for (;;) {
        const StringChunk& s = StringChunks[code];
        std::memcpy(at - 8, &s.tail, 8);
        at -= s.tail_length;
        if (at <= start) return;
        code = s.block;
    }
}

// Entry NextFree := the string of `prefix` followed by `pixel`.
inline void AddEntry(uint16_t prefix, uint8_t pixel) {
    PrefixTable[NextFree] = prefix;
    SuffixTable[NextFree] = pixel;
    const StringChunk& p = StringChunks[prefix];
    StringChunk& s = StringChunks[NextFree];
    s.length = uint16_t(p.length + 1);
    s.first = p.first;
    if (p.tail_length == 8) {
        s.block = prefix;
        s.tail = uint64_t(pixel) << 56;
        s.tail_length = 1;
    } else {
        s.block = p.block;
        s.tail = (p.tail >> 8) | (uint64_t(pixel) << 56);
        s.tail_length = uint8_t(p.tail_length + 1);
    }
    ++NextFree;
    if (NextFree >= CodeLimit && CodeWidth < kMaxCodeWidth) {
        ++CodeWidth;
        CodeLimit = uint16_t(CodeLimit * 2);
        CodeMask = uint16_t((1u << CodeWidth) - 1);
    }
}

inline void PollKeyboard() {
    if (pc::KeyPressed() && pc::ReadKey() == kEsc) pc::Halt(1);
}

void FreeDecodeBuffers() {
    pc::FreeMem(GatheredBuffer, DecodeBufferSize);
    pc::FreeMem(RawBuffer, DecodeBufferSize);
    gathered = nullptr;
    raw = nullptr;
    input = nullptr;
}

}  // namespace

void AllocDecodeBuffer(pc::FarPtr& Buffer) {
    if (pc::MaxAvail() < DecodeBufferSize) pc::Halt(1);
    Buffer = pc::GetMem(DecodeBufferSize, "AllocDecodeBuffer");
}

int16_t NextRawByte() {
    if (raw == nullptr) return -1;
    if (RawIndex >= RawCount && !RefillRaw()) return -1;
    return raw[RawIndex++];
}

void GatherBlocks(pc::File& File) {
    input = &File;
    if (gathered == nullptr || raw == nullptr) return;
    while (!BlocksEnded) {
        const int16_t length = NextRawByte();
        if (length <= 0) {
            BlocksEnded = true;
            return;
        }
        // The payload in at most two pieces: the rest of RawBuffer, then the next chunk.
        uint16_t missing = uint16_t(length);
        while (missing > 0) {
            if (RawIndex >= RawCount && !RefillRaw()) {
                BlocksEnded = true;
                return;
            }
            const uint16_t take = std::min<uint16_t>(missing, uint16_t(RawCount - RawIndex));
            std::memcpy(gathered + GatheredCount, raw + RawIndex, take);
            GatheredCount = uint16_t(GatheredCount + take);
            RawIndex = uint16_t(RawIndex + take);
            missing = uint16_t(missing - take);
        }
        if (GatheredCount > kGatherLimit) return;
    }
}

namespace {

// The rare part of ReadCode: three or fewer unread bytes are left.
[[gnu::noinline]] void MoveDownAndGather() {
    const uint16_t unread = uint16_t(GatheredCount - ByteIndex);
    std::memmove(gathered, gathered + ByteIndex, unread);
    GatheredCount = unread;
    if (input != nullptr) GatherBlocks(*input);
    BitPos &= 7;
    ByteIndex = 0;
}

inline bool TakeCode() {
    ByteIndex = uint32_t(BitPos) >> 3;
    // Unsigned 16-bit: below 3 gathered bytes the test fails and nothing moves.
    if (ByteIndex >= uint16_t(GatheredCount - 3)) {
        if (ByteIndex > GatheredCount) return false;
        MoveDownAndGather();
    }
    // A code cut off by the end of the data is no code.
    if (uint32_t(BitPos) + CodeWidth > uint32_t(GatheredCount) * 8) return false;
    // Four bytes, however wide the code: the unread ones beyond it are masked away.
    uint32_t window = 0;
    std::memcpy(&window, gathered + ByteIndex, 4);
    Code = uint16_t((window >> (BitPos & 7)) & CodeMask);
    BitPos += CodeWidth;
    return true;
}

}  // namespace

bool ReadCode() { return TakeCode(); }

void ResetCodeTable() {
    CodeWidth = InitialWidth;
    CodeLimit = uint16_t(1u << CodeWidth);
    NextFree = FirstFree;
    CodeMask = uint16_t((1u << CodeWidth) - 1);
}

void DecodeImage(pc::File& File, const GifHeader& Header, const ImageDescriptor& Descriptor) {
    AllocDecodeBuffer(GatheredBuffer);
    AllocDecodeBuffer(RawBuffer);
    gathered = pc::WritePtr(GatheredBuffer, DecodeBufferSize);
    raw = pc::WritePtr(RawBuffer, DecodeBufferSize);
    input = &File;
    if (gathered == nullptr || raw == nullptr) {
        FreeDecodeBuffers();
        return;
    }

    uint16_t read = 0;
    pc::BlockRead(File, raw, DecodeBufferSize, read);
    (void)pc::IOResult();
    RawCount = read;
    BlocksEnded = false;

    const int16_t min_code_size = NextRawByte();
    if (min_code_size < kMinCodeSizeLow || min_code_size > kMinCodeSizeHigh ||
        Header.BitsPerPixel < 1 || Header.BitsPerPixel > 8) {
        FreeDecodeBuffers();
        return;
    }
    ClearCode = uint16_t(1u << min_code_size);
    EndCode = uint16_t(ClearCode + 1);
    FirstFree = uint16_t(ClearCode + 2);
    NextFree = FirstFree;
    CodeWidth = uint8_t(min_code_size + 1);
    InitialWidth = CodeWidth;
    CodeLimit = uint16_t(1u << CodeWidth);
    CodeMask = uint16_t((1u << CodeWidth) - 1);
    PixelMask = uint8_t((1u << Header.BitsPerPixel) - 1);
    for (uint16_t c = 0; c < ClearCode; ++c) SetPixelString(c, uint8_t(c));

    GatheredCount = 0;
    GatherBlocks(File);
    StackCount = 0;

    uint8_t* const stack = OutputStack + kStackSlack;
    bool table_started = false;
    while (TakeCode()) {
        if (Code == EndCode && table_started) break;
        if (Code == ClearCode || !table_started) {
            table_started = true;
            ResetCodeTable();
            if (Code == ClearCode && !TakeCode()) break;
            // Taken as a pixel whatever its value, tested neither for the
            // end code nor for a clear code.
            CurCode = Code;
            if (Code < ClearCode) {
                FinChar = uint8_t(Code);
                OldCode = Code;
            } else {
                FinChar = uint8_t(Code & PixelMask);
                SetPixelString(ClearCode, FinChar);
                OldCode = ClearCode;
            }
            stack[0] = FinChar;
            EmitPixels(Descriptor, stack, 1);
        } else {
            CurCode = Code;
            InCode = Code;
            uint16_t length;
            if (Code >= NextFree) {
                // Not in the table yet: the string before, then its own first pixel.
                InCode = NextFree;
                length = uint16_t(StringChunks[OldCode].length + 1);
                WriteString(OldCode, stack + length - 1);
                stack[length - 1] = FinChar;
            } else {
                length = StringChunks[Code].length;
                WriteString(Code, stack + length);
                FinChar = StringChunks[Code].first;
            }
            StackCount = length;
            EmitPixels(Descriptor, stack, length);
            StackCount = 0;
            if (NextFree < kTableEntries) AddEntry(OldCode, FinChar);
            OldCode = InCode;
        }
        PollKeyboard();
        if (Code == EndCode) break;
    }

    FreeDecodeBuffers();
}
