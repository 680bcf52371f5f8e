// lzw_codes.h -- the code reader and the table rules of the GIF image data,
// shared by the picture decoder (lzw_decoder.cpp) and velmora-pack's
// counting decoder (tools/pack/image_data.cpp)
//
// Image data: one byte, the minimum code size m (2 to 8), then sub-blocks of
// a length byte (1 to 255) and that many bytes, ended by a zero length byte.
// Codes are packed least significant bit first, m + 1 bits wide at first and
// up to 12. ClearCode = 2^m resets the table, EndCode = 2^m + 1 ends the
// image, table codes start at FirstFree = 2^m + 2. A code below ClearCode is
// the pixel of its own value.
//
// Where a stream is not well formed, the decoder stays inside its tables:
//   - a first code that is the end code ends the image; nothing is drawn;
//   - any other first code acts as if a clear code came before it;
//   - the code after a clear code is one pixel, Code and PixelMask when it is
//     not a pixel code itself, and for the table it stands for that pixel;
//   - a code above NextFree is read as NextFree, the string not yet in the
//     table, and becomes the next entry like it;
//   - with the table full (NextFree 4096), codes stay 12 bits wide and add no
//     entries until a clear code;
//   - at the end of the data (the terminating block, or the end of the file)
//     without an end code, decoding stops; a code cut off there is no code,
//     and nothing after the terminator is taken as a block;
//   - a minimum code size outside 2 to 8, or a depth outside 1 to 8, decodes
//     nothing.
// So every entry is a string written earlier in the same table generation,
// no string is longer than the table, and the work is bounded by the input.
//
// The input's storage is the caller's (Buffers): heap blocks through far
// spans on the PC, host memory in velmora-pack. What a code's string is and
// where it goes is the Target's. A Cursor is what the code loop carries for
// it (both targets keep theirs empty: the screen's positions stay in the
// target, read and written one by one):
//   Start(min_code_size) -> Cursor      before the first blocks are gathered
//   Restart(cursor, pixel)              a clear code (or a first code): the
//                                       table is empty, one pixel follows
//   String(cursor, code, entry)         the string of a data code, which
//                                       makes entry `entry`; the next code
//                                       makes entry + 1
//   Repeat(cursor, entry)               the same for a code not in the table
//                                       yet: it is `entry`, the one it makes
//   Past(cursor, code)                  a data code while the table is full:
//                                       it makes no entry
//   Poll(cursor)                        after each code
//   Settle(cursor)                      before the file may be read
//   Finish(cursor)                      the end
#pragma once

#include <cstdint>

#include "picture/lzw_decoder.h"

namespace lzw {

inline constexpr uint16_t kGatherLimit = DecodeBufferSize - 255;   // a further block still fits
inline constexpr int kMinCodeSizeLow = 2;
inline constexpr int kMinCodeSizeHigh = 8;
inline constexpr uint32_t kMaxCodeWidth = 12;
inline constexpr uint32_t kTableEntries = 4096;

// What the decoder met in a stream, beyond the pixels: velmora-pack's verdict.
struct CodeFacts {
    bool decoded = false;           // the minimum code size and depth are ones it decodes
    bool leading_clear = false;     // the first code is a clear code
    bool end_code = false;          // decoding ended at an end code, not at the end of the data
    uint32_t clears = 0;            // clear codes, the first among them
    uint32_t codes_above_table = 0; // codes above NextFree
    uint32_t codes_past_full = 0;   // data codes while the table is full
    uint32_t blocks = 0;            // sub-blocks gathered
    uint32_t payload = 0;           // their bytes
};

// The input: RawBuffer holds file bytes, GatheredBuffer the payload of the
// sub-blocks. Buffers reads a chunk into RawBuffer (Read), and reaches the
// two: RawByte, Take (RawBuffer to GatheredBuffer), MoveDown (within
// GatheredBuffer, to its start), and GatheredWords(): a small view of GatheredBuffer
// whose Word32(at) gives four of its bytes.
template <typename Buffers>
struct Input {
    Buffers buffers;
    uint16_t RawIndex = 0;          // next byte of RawBuffer
    uint16_t RawCount = 0;          // bytes the last read delivered
    uint16_t GatheredCount = 0;     // bytes held in GatheredBuffer
    bool BlocksEnded = false;       // the terminating block, or the end of the data, was met
    uint32_t taken = 0;             // bytes of the data read before RawBuffer's
};

template <typename Buffers>
bool RefillRaw(Input<Buffers>& in) {
    // A short read means the data has ended: nothing further is read.
    if (in.RawCount < DecodeBufferSize) return false;
    const uint16_t read = in.buffers.Read(in.taken + in.RawCount);
    in.taken += in.RawCount;
    in.RawCount = read;
    in.RawIndex = 0;
    return read > 0;
}

// The next byte of the data; -1 once there are no more.
template <typename Buffers>
int16_t NextRawByte(Input<Buffers>& in) {
    if (in.RawIndex >= in.RawCount && !RefillRaw(in)) return -1;
    return in.buffers.RawByte(in.RawIndex++);
}

// Appends sub-blocks' payload to GatheredBuffer until the terminating block
// or until it holds more than DecodeBufferSize - 255 bytes.
template <typename Buffers>
void GatherBlocks(Input<Buffers>& in, CodeFacts& facts) {
    while (!in.BlocksEnded) {
        const int16_t length = NextRawByte(in);
        if (length <= 0) {
            in.BlocksEnded = true;
            return;
        }
        ++facts.blocks;
        // The payload in at most two pieces: the rest of RawBuffer, then the next chunk.
        uint16_t missing = uint16_t(length);
        while (missing > 0) {
            if (in.RawIndex >= in.RawCount && !RefillRaw(in)) {
                in.BlocksEnded = true;
                return;
            }
            const uint16_t rest = uint16_t(in.RawCount - in.RawIndex);
            const uint16_t take = missing < rest ? missing : rest;
            in.buffers.Take(in.GatheredCount, in.RawIndex, take);
            in.GatheredCount = uint16_t(in.GatheredCount + take);
            in.RawIndex = uint16_t(in.RawIndex + take);
            missing = uint16_t(missing - take);
            facts.payload += take;
        }
        if (in.GatheredCount > kGatherLimit) return;
    }
}

inline constexpr uint32_t kNoCode = UINT32_MAX;

// BitPos, the bit offset of the next code in GatheredBuffer, when three or
// fewer unread bytes are left: moves them down and gathers more behind them.
// kNoCode when no whole code of `width` bits is left.
template <typename Buffers>
[[gnu::noinline]] uint32_t RefillCodes(Input<Buffers>& in, uint32_t BitPos, uint32_t width, CodeFacts& facts) {
    const uint32_t at = BitPos >> 3;
    // Unsigned 16-bit: below 3 gathered bytes the test fails and nothing moves.
    if (at >= uint16_t(in.GatheredCount - 3)) {
        if (at > in.GatheredCount) return kNoCode;
        const uint16_t unread = uint16_t(in.GatheredCount - at);
        in.buffers.MoveDown(uint16_t(at), unread);
        in.GatheredCount = unread;
        GatherBlocks(in, facts);
        BitPos &= 7;
    }
    return BitPos + width <= uint32_t(in.GatheredCount) * 8 ? BitPos : kNoCode;
}

// The bit reader's state, which the code loop keeps in registers: BitPos,
// the code width and its mask (2^width - 1), and the BitPos from which three
// or fewer unread bytes are left.
struct CodeReader {
    uint32_t BitPos = 0;
    uint32_t width = 0;
    uint32_t mask = 0;
    uint32_t refill_at = 0;

    void SetWidth(uint32_t w) {
        width = w;
        mask = (1u << w) - 1;
    }
    // (Below 3 gathered bytes every code refills.)
    void Gathered(uint16_t count) { refill_at = count >= 3 ? (uint32_t(count) - 3) * 8 : 0; }

    [[gnu::always_inline]] bool Ready() const { return BitPos < refill_at; }
    // More codes behind the unread bytes; false when no whole code is left.
    template <typename Buffers>
    bool Refill(Input<Buffers>& in, CodeFacts& facts) {
        BitPos = RefillCodes(in, BitPos, width, facts);
        Gathered(in.GatheredCount);
        return BitPos != kNoCode;
    }
    // Four bytes hold any code at any bit offset; the unread ones beyond it
    // are masked away.
    template <typename Words>
    [[gnu::always_inline]] uint32_t Take(const Words& words) {
        const uint32_t code = (words.Word32(BitPos >> 3) >> (BitPos & 7)) & mask;
        BitPos += width;
        return code;
    }
};

// Reads the next code; false at the end of the data. A refill may read the
// file, so the target settles first.
template <typename Buffers, typename Target>
[[gnu::always_inline]] inline bool NextCode(Input<Buffers>& in, const typename Buffers::Words& words, CodeReader& codes, Target& target,
                     typename Target::Cursor& cursor, uint32_t& code, CodeFacts& facts) {
    if (!codes.Ready()) [[unlikely]] {
        target.Settle(cursor);
        if (!codes.Refill(in, facts)) [[unlikely]] return false;
    }
    code = codes.Take(words);
    return true;
}

// Decodes the gathered codes, each to the target.
template <typename Buffers, typename Target>
void DecodeCodes(Input<Buffers>& in, uint32_t min_code_size, uint8_t pixel_mask, Target& target,
                 typename Target::Cursor cursor, CodeFacts& facts) {
    const uint32_t clear_code = 1u << min_code_size;
    const uint32_t end_code = clear_code + 1;
    const uint32_t first_free = clear_code + 2;
    const uint32_t initial_width = min_code_size + 1;

    const typename Buffers::Words words = in.buffers.GatheredWords();   // GatheredBuffer, four bytes at a time
    CodeReader codes;
    codes.SetWidth(initial_width);
    codes.Gathered(in.GatheredCount);
    uint32_t next_free = first_free;
    uint32_t code = 0;

    if (!NextCode(in, words, codes, target, cursor, code, facts)) return target.Finish(cursor);
    facts.leading_clear = code == clear_code;
    // A first code that is neither acts as if a clear code came before it.
    // (A flag, not a jump into the loop: WebAssembly has no such jump, and
    // the stand-in its compiler makes cost every code.)
    bool restart = code != clear_code && code != end_code;
    for (;;) {
        if (restart) [[unlikely]] {
            // One pixel, whatever the code: tested neither for the end code
            // nor for a clear code.
            restart = false;
            target.Restart(cursor, code < clear_code ? uint8_t(code) : uint8_t(code & pixel_mask));
            target.Poll(cursor);
            if (code == end_code) {
                facts.end_code = true;
                break;
            }
        } else if (code - clear_code <= 1) [[unlikely]] {
            if (code == end_code) {
                facts.end_code = true;
                break;
            }
            ++facts.clears;
            codes.SetWidth(initial_width);
            next_free = first_free;
            restart = true;
        } else {
            // Not in the table yet: the entry about to be made, the string
            // before and its own first pixel. The table has room: a 12-bit
            // code cannot reach NextFree 4096.
            const bool repeat = code >= next_free;
            if (repeat) [[unlikely]] {
                if (code > next_free) ++facts.codes_above_table;
                code = next_free;
            }
            const uint32_t entry = next_free;
            const bool grows = next_free < kTableEntries;
            if (grows) [[likely]] {
                // NextFree reaches CodeLimit, 2^width. (Unlikely: else the
                // page's compiler works the wider mask out for every code.)
                if (++next_free > codes.mask && codes.width < kMaxCodeWidth) [[unlikely]] codes.SetWidth(codes.width + 1);
                if (repeat) [[unlikely]] {
                    target.Repeat(cursor, entry);
                } else {
                    target.String(cursor, code, entry);
                }
            } else {
                ++facts.codes_past_full;
                target.Past(cursor, code);
            }
            target.Poll(cursor);
        }
        if (!NextCode(in, words, codes, target, cursor, code, facts)) break;
    }
    target.Finish(cursor);
}

// The image data from its minimum code size byte on: the first chunk, the
// first blocks, the codes.
template <typename Buffers, typename Target>
void Decode(Input<Buffers>& in, uint8_t bits_per_pixel, Target& target, CodeFacts& facts) {
    in.RawCount = in.buffers.Read(0);   // a shorter read at the end of the data is accepted
    const int16_t min_code_size = NextRawByte(in);
    if (min_code_size < kMinCodeSizeLow || min_code_size > kMinCodeSizeHigh || bits_per_pixel < 1 ||
        bits_per_pixel > 8) {
        return;
    }
    facts.decoded = true;
    const typename Target::Cursor cursor = target.Start(uint32_t(min_code_size));
    GatherBlocks(in, facts);
    DecodeCodes(in, uint32_t(min_code_size), uint8_t((1u << bits_per_pixel) - 1), target, cursor, facts);
}

}  // namespace lzw
