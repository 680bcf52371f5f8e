// lzw_decoder.cpp -- the LZW decoder of the GIF image data and its input buffer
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
// Strings are written out by copying. History keeps the pixels decoded since
// the last clear code in stream order, after the 256 pixel values themselves,
// and a table entry is the place there where its string was written: a new
// entry is the string just written followed by the next one's first pixel,
// so it starts where that string did. Each string is copied from its place to
// the end of History and to the screen, 16 pixels at a time. Once the table
// is full nothing more is kept, so History holds at most the strings of 4094
// codes, each no longer than the table: it grows to what a stream needs.
//
// Display memory holds exactly the pixels drawn so far whenever time can pass
// (the keyboard poll after each code, a file read, a window move): a string
// is stored along a row run 16 bytes at a time, and the bytes after its end
// get back their earlier values, kept when the run was opened, before the
// poll. The pixels that end a row or begin a bank go through EmitPixel.
#include "picture/lzw_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/console.h"
#include "pc/memory.h"
#include "pc/virtual/host_memory.h"   // until the decoder reaches the screen through far copies
#include "picture/row_sequencer.h"

pc::FarPtr GatheredBuffer;
pc::FarPtr RawBuffer;

namespace {

constexpr uint16_t kGatherLimit = DecodeBufferSize - 255;   // a further block still fits
constexpr uint8_t kEsc = 27;
constexpr int kMinCodeSizeLow = 2;
constexpr int kMinCodeSizeHigh = 8;
constexpr uint32_t kMaxCodeWidth = 12;
constexpr uint32_t kTableEntries = 4096;
constexpr uint32_t kChunk = 16;                 // strings are copied this many bytes at a time
constexpr uint32_t kPixelValues = 256;          // History[v] = v
// The most a table generation writes: pixel values, then strings of length
// up to 2, 3, ..., one for each entry, and a copy's overrun.
constexpr uint32_t kHistoryLimit = kPixelValues + (kTableEntries + 2) * (kTableEntries + 1) / 2 + kChunk;
constexpr uint32_t kHistoryFirst = 1u << 16;    // a photograph's generation fits

// The string table: code k from FirstFree up to NextFree - 1 is written out at
// History[Strings[k].start] onward. A code below ClearCode is the pixel of its
// own value; after a clear code, ClearCode itself stands for the pixel that
// followed it.
struct String {
    uint32_t start;
    uint32_t length;
};
String Strings[kTableEntries];
std::vector<uint8_t> History;

// The input: RawBuffer holds file bytes, GatheredBuffer the payload of the
// sub-blocks; a file, or (for velmora-pack) the bytes themselves.
struct Input {
    pc::File* file = nullptr;
    std::span<const uint8_t> bytes;
    uint8_t* raw = nullptr;
    uint8_t* gathered = nullptr;
    uint16_t RawIndex = 0;          // next byte of RawBuffer
    uint16_t RawCount = 0;          // bytes the last read delivered
    uint16_t GatheredCount = 0;     // bytes held in GatheredBuffer
    bool BlocksEnded = false;       // the terminating block, or the end of the data, was met
    uint64_t taken = 0;             // bytes of the stream read before RawBuffer's
};

// Reads the next chunk of the data into RawBuffer; the bytes that came.
uint16_t ReadChunk(Input& in) {
    uint16_t read = 0;
    if (in.file != nullptr) {
        pc::BlockRead(*in.file, in.raw, DecodeBufferSize, read);
        (void)pc::IOResult();   // not examined: a failed read simply delivers nothing
    } else {
        const uint64_t at = in.taken + in.RawCount;
        read = uint16_t(std::min<uint64_t>(DecodeBufferSize, in.bytes.size() - std::min<uint64_t>(at, in.bytes.size())));
        std::memcpy(in.raw, in.bytes.data() + at, read);
    }
    return read;
}

bool RefillRaw(Input& in) {
    // A short read means the data has ended: nothing further is read.
    if (in.RawCount < DecodeBufferSize) return false;
    const uint16_t read = ReadChunk(in);
    in.taken += in.RawCount;
    in.RawCount = read;
    in.RawIndex = 0;
    return read > 0;
}

// The next byte of the data; -1 once there are no more.
int16_t NextRawByte(Input& in) {
    if (in.RawIndex >= in.RawCount && !RefillRaw(in)) return -1;
    return in.raw[in.RawIndex++];
}

// Appends sub-blocks' payload to GatheredBuffer until the terminating block
// or until it holds more than DecodeBufferSize - 255 bytes.
void GatherBlocks(Input& in, ImageDataFacts& facts) {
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
            const uint16_t take = std::min<uint16_t>(missing, uint16_t(in.RawCount - in.RawIndex));
            std::memcpy(in.gathered + in.GatheredCount, in.raw + in.RawIndex, take);
            in.GatheredCount = uint16_t(in.GatheredCount + take);
            in.RawIndex = uint16_t(in.RawIndex + take);
            missing = uint16_t(missing - take);
            facts.payload += take;
        }
        if (in.GatheredCount > kGatherLimit) return;
    }
}

constexpr uint32_t kNoCode = UINT32_MAX;

// BitPos, the bit offset of the next code in GatheredBuffer, when three or
// fewer unread bytes are left: moves them down and gathers more behind them.
// kNoCode when no whole code of `width` bits is left.
[[gnu::noinline]] uint32_t RefillCodes(Input& in, uint32_t BitPos, uint32_t width, ImageDataFacts& facts) {
    const uint32_t at = BitPos >> 3;
    // Unsigned 16-bit: below 3 gathered bytes the test fails and nothing moves.
    if (at >= uint16_t(in.GatheredCount - 3)) {
        if (at > in.GatheredCount) return kNoCode;
        const uint16_t unread = uint16_t(in.GatheredCount - at);
        std::memmove(in.gathered, in.gathered + at, unread);
        in.GatheredCount = unread;
        GatherBlocks(in, facts);
        BitPos &= 7;
    }
    return BitPos + width <= uint32_t(in.GatheredCount) * 8 ? BitPos : kNoCode;
}

// Reads the next code of `width` bits at BitPos; false at the end of the
// data. Four bytes hold any code at any bit offset; the unread ones beyond it
// are masked away.
inline bool ReadCode(Input& in, uint32_t& BitPos, uint32_t width, uint32_t& code, ImageDataFacts& facts) {
    if ((BitPos >> 3) + 3 >= in.GatheredCount) [[unlikely]] {
        BitPos = RefillCodes(in, BitPos, width, facts);
        if (BitPos == kNoCode) return false;
    }
    uint32_t window = 0;
    std::memcpy(&window, in.gathered + (BitPos >> 3), 4);
    code = (window >> (BitPos & 7)) & ((1u << width) - 1);
    BitPos += width;
    return true;
}

// Copies `count` pixels forward, kChunk at a time: up to kChunk - 1 bytes
// after them are written too. Where `to` lies less than `count` after `from`,
// but at least kChunk, the copy repeats the pixels it has just written.
inline void CopyPixels(uint8_t* to, const uint8_t* from, uint32_t count) {
    uint32_t i = 0;
    do {
        // Through a chunk of its own: the bytes beyond a short string may overlap.
        uint8_t chunk[kChunk];
        std::memcpy(chunk, from + i, kChunk);
        std::memcpy(to + i, chunk, kChunk);
        i += kChunk;
    } while (i < count);
}

// History cannot take a further string: it grows, up to the most a table
// generation writes.
[[gnu::noinline]] uint8_t* GrowHistory() {
    History.resize(std::min<size_t>(History.size() * 2, kHistoryLimit));
    return History.data();
}

// Where the target stores the next pixels, up to `end`.
struct Run {
    uint8_t* next = nullptr;
    uint8_t* end = nullptr;
};

// Decodes the gathered codes: each string, from where it is read, to
// target.Emit, which puts it at the end of History too; then target.Poll.
template <typename Target>
void DecodeCodes(Input& in, uint32_t min_code_size, uint8_t pixel_mask, Target& target, ImageDataFacts& facts) {
    const uint32_t clear_code = 1u << min_code_size;
    const uint32_t end_code = clear_code + 1;
    const uint32_t first_free = clear_code + 2;
    const uint32_t initial_width = min_code_size + 1;
    if (History.empty()) History.resize(kHistoryFirst);
    uint8_t* history = History.data();
    for (uint32_t v = 0; v < kPixelValues; ++v) history[v] = uint8_t(v);
    for (uint32_t c = 0; c < clear_code; ++c) Strings[c] = {c, 1};

    Run run = target.Start();
    uint32_t BitPos = 0;
    uint32_t width = initial_width;
    uint32_t next_free = 0;            // 0 before the first code, which acts as if a clear code came before it
    uint32_t out = kPixelValues;       // where the next string goes in History
    uint32_t code = 0;

    if (!ReadCode(in, BitPos, width, code, facts)) return target.Finish(run);
    facts.leading_clear = code == clear_code;
    do {
        if (code == end_code) {
            facts.end_code = true;
            break;
        }
        if (code == clear_code || next_free == 0) [[unlikely]] {
            width = initial_width;
            next_free = first_free;
            out = kPixelValues;
            if (code == clear_code) {
                ++facts.clears;
                if (!ReadCode(in, BitPos, width, code, facts)) break;
            }
            // One pixel, whatever the code: tested neither for the end code
            // nor for a clear code.
            const uint8_t pixel = code < clear_code ? uint8_t(code) : uint8_t(code & pixel_mask);
            Strings[clear_code] = {pixel, 1};
            // The entry the next data code makes: this pixel and its string's first.
            Strings[first_free] = {out, 2};
            target.Emit(run, history + pixel, 1, history + out);
            out += 1;
            target.Poll(run);
            if (code == end_code) {
                facts.end_code = true;
                break;
            }
            continue;
        }

        if (out + kTableEntries + kChunk > History.size() && History.size() < kHistoryLimit) [[unlikely]] {
            history = GrowHistory();
        }
        // Not in the table yet: the entry about to be made, the string before
        // and its own first pixel. The table has room: a 12-bit code cannot
        // reach NextFree 4096.
        const bool repeat = code >= next_free;
        if (repeat) [[unlikely]] {
            if (code > next_free) ++facts.codes_above_table;
            code = next_free;
        }
        const uint32_t length = Strings[code].length;
        const uint8_t* source = history + Strings[code].start;
        if (repeat && length <= kChunk) [[unlikely]] {
            // It overlaps the string before, which it repeats: the copy
            // forward does that at any distance of kChunk or more, single
            // pixels below.
            for (uint32_t i = 0; i < length; ++i) history[out + i] = source[i];
            source = history + out;
        }
        // Once the table is full nothing more is kept: History's end is scratch.
        uint32_t kept = 0;
        if (next_free < kTableEntries) [[likely]] {
            if (++next_free == 1u << width && width < kMaxCodeWidth) ++width;
            // The entry the next data code makes: this string and the next one's first pixel.
            if (next_free < kTableEntries) Strings[next_free] = {out, length + 1};
            kept = length;
        } else {
            ++facts.codes_past_full;
        }
        target.Emit(run, source, length, history + out);
        out += kept;
        target.Poll(run);
    } while (ReadCode(in, BitPos, width, code, facts));
    target.Finish(run);
}

// Display memory of the open row run as it was when the run was opened, and
// the kRowRunSlack bytes after it.
uint8_t Kept[65536 + kRowRunSlack];

// Strings onto the screen, through the row sequencer; the keyboard poll.
class ScreenTarget {
public:
    explicit ScreenTarget(const ImageDescriptor& descriptor) : descriptor_(descriptor) {}

    Run Start() { return Open(); }

    // `count` pixels from `pixels` to History at `history` and to the screen.
    void Emit(Run& run, const uint8_t* pixels, uint32_t count, uint8_t* history) {
        if (count <= uint32_t(run.end - run.next)) [[likely]] {
            uint8_t* const to = run.next;
            for (uint32_t i = 0; i < count; i += kChunk) {
                uint8_t chunk[kChunk];
                std::memcpy(chunk, pixels + i, kChunk);
                std::memcpy(history + i, chunk, kChunk);
                std::memcpy(to + i, chunk, kChunk);
            }
            run.next += count;
            std::memcpy(run.next, kept_end_ - (run.end - run.next), kChunk);
            return;
        }
        if (pixels != history) CopyPixels(history, pixels, count);
        run = EmitAcross(run, history, count);
    }

    void Poll(const Run& run) {
        if (pc::KeyPressed() && pc::ReadKey() == kEsc) {
            Finish(run);
            pc::Halt(1);
        }
    }

    // Brings the sequencer's position up to the pixels stored.
    void Finish(const Run& run) { AdvanceRowRun(uint32_t(run.next - run_at_)); }

private:
    Run Open() {
        const RowRun row = OpenRowRun(descriptor_);
        run_at_ = row.at;
        kept_end_ = Kept + row.room;
        if (row.room > 0) std::memcpy(Kept, row.at, row.room + kRowRunSlack);
        return {row.at, row.at + row.room};
    }

    // A string that leaves the run: what fits, exactly; then the pixel at the
    // row's end or in the next bank through EmitPixel, and a new run.
    [[gnu::noinline]] Run EmitAcross(Run run, const uint8_t* pixels, uint32_t count) {
        for (;;) {
            const uint32_t take = std::min(count, uint32_t(run.end - run.next));
            if (take > 0) {
                std::memcpy(run.next, pixels, take);
                run.next += take;
                pixels += take;
                count -= take;
                if (count == 0) return run;
            }
            Finish(run);
            run_at_ = run.next = run.end = nullptr;
            if (ImageComplete()) return run;
            EmitPixel(descriptor_, *pixels++);
            run = Open();
            if (--count == 0) return run;
        }
    }

    const ImageDescriptor& descriptor_;
    uint8_t* run_at_ = nullptr;         // where the open run began
    const uint8_t* kept_end_ = Kept;    // Kept's byte for the run's end
};

// Strings counted, for velmora-pack.
struct CountingTarget {
    ImageDataFacts& facts;
    Run Start() { return {}; }
    void Emit(Run&, const uint8_t* pixels, uint32_t count, uint8_t* history) {
        if (pixels != history) CopyPixels(history, pixels, count);
        ++facts.strings;
        facts.pixels += count;
        facts.longest = std::max(facts.longest, count);
    }
    void Poll(const Run&) {}
    void Finish(const Run&) {}
};

template <typename Target>
void Decode(Input& in, uint8_t bits_per_pixel, Target& target, ImageDataFacts& facts) {
    in.RawCount = ReadChunk(in);   // a shorter read at the end of the data is accepted
    const int16_t min_code_size = NextRawByte(in);
    if (min_code_size < kMinCodeSizeLow || min_code_size > kMinCodeSizeHigh || bits_per_pixel < 1 ||
        bits_per_pixel > 8) {
        return;
    }
    facts.decoded = true;
    GatherBlocks(in, facts);
    DecodeCodes(in, uint32_t(min_code_size), uint8_t((1u << bits_per_pixel) - 1), target, facts);
}

}  // namespace

void AllocDecodeBuffer(pc::FarPtr& Buffer) {
    if (pc::MaxAvail() < DecodeBufferSize) pc::Halt(1);
    Buffer = pc::GetMem(DecodeBufferSize, "AllocDecodeBuffer");
}

void DecodeImage(pc::File& File, const GifHeader& Header, const ImageDescriptor& Descriptor) {
    AllocDecodeBuffer(GatheredBuffer);
    AllocDecodeBuffer(RawBuffer);
    Input in;
    in.file = &File;
    in.gathered = pc::WritePtr(GatheredBuffer, DecodeBufferSize);
    in.raw = pc::WritePtr(RawBuffer, DecodeBufferSize);
    if (in.gathered != nullptr && in.raw != nullptr) {
        ScreenTarget screen(Descriptor);
        ImageDataFacts facts;
        Decode(in, Header.BitsPerPixel, screen, facts);
    }
    pc::FreeMem(GatheredBuffer, DecodeBufferSize);
    pc::FreeMem(RawBuffer, DecodeBufferSize);
}

ImageDataFacts DecodeImageData(std::span<const uint8_t> data, uint8_t bits_per_pixel) {
    static uint8_t raw[DecodeBufferSize];
    static uint8_t gathered[DecodeBufferSize];
    Input in;
    in.bytes = data;
    in.raw = raw;
    in.gathered = gathered;
    ImageDataFacts facts;
    CountingTarget counter{facts};
    Decode(in, bits_per_pixel, counter, facts);
    // The blocks the decoder left unread, to find where the image data ends.
    while (facts.decoded && !in.BlocksEnded) {
        in.GatheredCount = 0;
        GatherBlocks(in, facts);
    }
    facts.after = std::min<uint64_t>(in.taken + in.RawIndex, data.size());
    return facts;
}
