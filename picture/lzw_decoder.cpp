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

#include "pc/console.h"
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
uint16_t OldCode = 0;
uint8_t FinChar = 0;
uint8_t PixelMask = 0;

uint16_t PrefixTable[kTableEntries];
uint8_t SuffixTable[kTableEntries];
uint64_t ShortStrings[kTableEntries];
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

constexpr uint64_t kPixelsMask = (uint64_t(1) << 56) - 1;
constexpr int kShortestLong = 8;

uint32_t ShortLength(uint64_t s) { return uint32_t(s >> 56); }

// One pixel code, as its own string.
void SetPixelString(uint16_t code, uint8_t pixel) { ShortStrings[code] = pixel | (uint64_t(1) << 56); }

// Writes the long string of `code` so that it ends just before `end`.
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

// Table entry `slot` := the string of `prefix` followed by `pixel`.
inline void AddEntry(uint16_t slot, uint16_t prefix, uint8_t pixel) {
    PrefixTable[slot] = prefix;
    SuffixTable[slot] = pixel;
    const uint64_t p = ShortStrings[prefix];
    const uint32_t length = ShortLength(p);
    if (length < kShortestLong - 1) {
        ShortStrings[slot] = (p & kPixelsMask) | (uint64_t(pixel) << (8 * length)) | (uint64_t(length + 1) << 56);
        return;
    }
    ShortStrings[slot] = kLongString << 56;
    StringChunk& s = StringChunks[slot];
    if (length == kShortestLong - 1) {
        // The first long string: 8 pixels, one whole chunk.
        s.tail = (p & kPixelsMask) | (uint64_t(pixel) << 56);
        s.length = kShortestLong;
        s.block = 0;
        s.tail_length = 8;
        s.first = uint8_t(p);
        return;
    }
    const StringChunk& before = StringChunks[prefix];
    s.length = uint16_t(before.length + 1);
    s.first = before.first;
    if (before.tail_length == 8) {
        s.block = prefix;
        s.tail = uint64_t(pixel) << 56;
        s.tail_length = 1;
    } else {
        s.block = before.block;
        s.tail = (before.tail >> 8) | (uint64_t(pixel) << 56);
        s.tail_length = uint8_t(before.tail_length + 1);
    }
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

// The code reader's state, held in registers by the decode loop.
struct CodeReader {
    uint32_t bit_pos;
    uint32_t count;    // GatheredCount
    uint32_t width;
    uint32_t mask;
};

inline bool TakeCode(CodeReader& r, uint32_t& code) {
    uint32_t at = r.bit_pos >> 3;
    // Unsigned 16-bit: below 3 gathered bytes the test fails and nothing moves.
    if (at >= uint16_t(r.count - 3)) {
        if (at > r.count) return false;
        BitPos = int32_t(r.bit_pos);
        GatheredCount = uint16_t(r.count);
        ByteIndex = at;
        MoveDownAndGather();
        r.bit_pos = uint32_t(BitPos);
        r.count = GatheredCount;
        at = 0;
    }
    // A code cut off by the end of the data is no code.
    if (r.bit_pos + r.width > r.count * 8) return false;
    // Four bytes, however wide the code: the unread ones beyond it are masked away.
    uint32_t window = 0;
    std::memcpy(&window, gathered + at, 4);
    code = (window >> (r.bit_pos & 7)) & r.mask;
    r.bit_pos += r.width;
    return true;
}

}  // namespace

bool ReadCode() {
    CodeReader r{uint32_t(BitPos), GatheredCount, CodeWidth, CodeMask};
    ByteIndex = r.bit_pos >> 3;
    uint32_t code = 0;
    const bool read = TakeCode(r, code);
    BitPos = int32_t(r.bit_pos);
    GatheredCount = uint16_t(r.count);
    if (read) Code = uint16_t(code);
    return read;
}

void ResetCodeTable() {
    CodeWidth = InitialWidth;
    CodeLimit = uint16_t(1u << CodeWidth);
    NextFree = FirstFree;
    CodeMask = uint16_t((1u << CodeWidth) - 1);
}

namespace {

// The decode loop keeps its state in locals, so that it stays in registers;
// the rare paths get copies of the parts they change.
struct CodeInput {
    uint32_t bit_pos;
    uint32_t count;   // GatheredCount
};
struct Run {          // the fast run: FastRunBase, FastRunOffset, FastRunEnd
    uint8_t* base;
    uint32_t off;
    uint32_t end;
};

Run OpenedRun() { return Run{FastRunBase, FastRunOffset, FastRunEnd}; }

// Three or fewer unread bytes: moves them down and gathers more behind
// them. False when no whole code of `width` bits is left.
[[gnu::noinline]] bool RefillCodes(CodeInput& in, uint32_t width, uint32_t run_off) {
    const uint32_t at = in.bit_pos >> 3;
    // Unsigned 16-bit: below 3 gathered bytes the test fails and nothing moves.
    if (at >= uint16_t(in.count - 3)) {
        if (at > in.count) return false;
        FastRunOffset = run_off;
        TidyFastRun();   // the file read lets time pass
        BitPos = int32_t(in.bit_pos);
        GatheredCount = uint16_t(in.count);
        ByteIndex = at;
        MoveDownAndGather();
        in.bit_pos = uint32_t(BitPos);
        in.count = GatheredCount;
    }
    // A code cut off by the end of the data is no code.
    return in.bit_pos + width <= in.count * 8;
}

// Pixels that leave the fast run: through the sequencer, which ends rows and
// moves the window. 8 bytes after the last colour are readable.
void EmitAcross(Run& run, const ImageDescriptor& d, const uint8_t* colours, uint32_t count) {
    FastRunOffset = run.off;
    EmitPixelsSlow(d, colours, count);
    run = OpenedRun();
}

// A string of 1 to 7 pixels, pixel i in byte i of `word`, where the fast run
// has less than 8 bytes of room: the bytes after it keep their kept values.
[[gnu::noinline]] void EmitShortNearEnd(Run& run, const ImageDescriptor& d, uint64_t word, uint32_t length) {
    if (run.off + length <= run.end) {
        uint64_t kept = 0;
        std::memcpy(&kept, FastRunKept + run.off, 8);
        const uint64_t mask = ~uint64_t(0) >> (64 - 8 * length);
        const uint64_t stored = (word & mask) | (kept & ~mask);
        std::memcpy(run.base + run.off, &stored, 8);
        run.off += length;
        return;
    }
    uint8_t colours[16] = {};
    std::memcpy(colours, &word, 8);
    EmitAcross(run, d, colours, length);
}

// A string of 8 pixels or more.
[[gnu::noinline]] void EmitLong(Run& run, const ImageDescriptor& d, uint16_t code) {
    const uint32_t length = StringChunks[code].length;
    if (run.off + length <= run.end) {
        // Straight into display memory, exactly its own bytes.
        WriteString(code, run.base + run.off + length);
        run.off += length;
        return;
    }
    uint8_t* const stack = OutputStack + kStackSlack;
    WriteString(code, stack + length);
    StackCount = uint16_t(length);
    EmitAcross(run, d, stack, length);
    StackCount = 0;
}

// The keyboard poll when it has to be made in full; Esc ends the program.
[[gnu::noinline]] void PollKeyboard(uint32_t run_off) {
    FastRunOffset = run_off;
    TidyFastRun();
    if (pc::KeyPressed() && pc::ReadKey() == kEsc) {
        SyncFastRun();
        pc::Halt(1);
    }
}

}  // namespace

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

    uint32_t bit_pos = uint32_t(BitPos);
    uint32_t count = GatheredCount;
    uint32_t width = CodeWidth;
    uint32_t mask = CodeMask;
    uint32_t limit = CodeLimit;
    uint32_t next_free = NextFree;
    uint32_t old_code = 0;
    uint64_t old_word = 0;   // ShortStrings[old_code]
    uint8_t fin_char = 0;
    uint32_t code = 0;
    Run run0 = OpenedRun();
    uint8_t* base = run0.base;
    uint32_t off = run0.off;
    uint32_t end = run0.end;
    const uint32_t clear_code = ClearCode;
    const uint32_t end_code = EndCode;
    const uint8_t pixel_mask = PixelMask;

    // Four bytes hold any code at any bit offset; the unread ones beyond it
    // are masked away. False at the end of the data.
    const auto next_code = [&]() {
        if ((bit_pos >> 3) + 3 >= count) [[unlikely]] {
            CodeInput in{bit_pos, count};
            const bool more = RefillCodes(in, width, off);
            bit_pos = in.bit_pos;
            count = in.count;
            if (!more) return false;
        }
        uint32_t window = 0;
        std::memcpy(&window, gathered + (bit_pos >> 3), 4);
        code = (window >> (bit_pos & 7)) & mask;
        bit_pos += width;
        return true;
    };
    const auto with_run = [&](auto emit) {
        Run r{base, off, end};
        emit(r);
        base = r.base;
        off = r.off;
        end = r.end;
    };
    const auto poll = [&]() {
        PollKeyboard(off);
    };

    // The first code is taken as if a clear code came before it.
    bool restart = true;
    while (next_code()) {
        if (restart || code - clear_code < 2) [[unlikely]] {
            if (!restart && code == end_code) break;
            restart = false;
            ResetCodeTable();
            width = CodeWidth;
            mask = CodeMask;
            limit = CodeLimit;
            next_free = NextFree;
            if (code == clear_code && !next_code()) break;
            // Taken as a pixel whatever its value, tested neither for the end
            // code nor for a clear code.
            if (code < clear_code) {
                fin_char = uint8_t(code);
                old_code = code;
            } else {
                fin_char = uint8_t(code & pixel_mask);
                SetPixelString(ClearCode, fin_char);
                old_code = clear_code;
            }
            old_word = ShortStrings[old_code];
            with_run([&](Run& r) { EmitShortNearEnd(r, Descriptor, fin_char, 1); });
            poll();
            if (code == end_code) break;
            continue;
        }

        if (code >= next_free) [[unlikely]] {
            // Not in the table yet: the string before and its own first
            // pixel, which is the entry about to be made. The table has room:
            // a 12-bit code cannot reach NextFree 4096.
            code = next_free;
            const uint8_t first =
                uint32_t(old_word >> 56) < kShortestLong ? uint8_t(old_word) : StringChunks[old_code].first;
            AddEntry(uint16_t(code), uint16_t(old_code), first);
        }

        const uint64_t word = ShortStrings[code];
        const uint32_t length = uint32_t(word >> 56);
        if (length < kShortestLong) [[likely]] {
            fin_char = uint8_t(word);
            if (off + 8 <= end) [[likely]] {
                // The bytes after the string are written too; the strings
                // that follow overwrite them.
                std::memcpy(base + off, &word, 8);
                off += length;
            } else {
                with_run([&](Run& r) { EmitShortNearEnd(r, Descriptor, word, length); });
            }
        } else {
            fin_char = StringChunks[code].first;
            with_run([&](Run& r) { EmitLong(r, Descriptor, uint16_t(code)); });
        }

        if (next_free < kTableEntries) [[likely]] {
            PrefixTable[next_free] = uint16_t(old_code);
            SuffixTable[next_free] = fin_char;
            const uint32_t old_length = uint32_t(old_word >> 56);
            if (old_length < kShortestLong - 1) [[likely]] {
                // The bytes above a short string's pixels are zero.
                ShortStrings[next_free] = old_word + (uint64_t(fin_char) << (8 * old_length)) + (uint64_t(1) << 56);
            } else {
                AddEntry(uint16_t(next_free), uint16_t(old_code), fin_char);
            }
            if (++next_free == limit && width < kMaxCodeWidth) {
                ++width;
                mask = (1u << width) - 1;
                limit *= 2;
            }
        }
        old_code = code;
        old_word = word;
        poll();
    }

    FastRunOffset = off;
    BitPos = int32_t(bit_pos);
    GatheredCount = uint16_t(count);
    CodeWidth = uint8_t(width);
    CodeMask = uint16_t(mask);
    CodeLimit = uint16_t(limit);
    NextFree = uint16_t(next_free);
    Code = uint16_t(code);
    OldCode = uint16_t(old_code);
    FinChar = fin_char;
    SyncFastRun();
    FreeDecodeBuffers();
}
