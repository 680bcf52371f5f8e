// lzw_decoder.cpp -- the LZW decoder of the GIF image data, onto the screen
//
// The codes and the table rules (damaged streams included) are lzw_codes.h's;
// this file keeps the strings and writes them out.
//
// Strings are written out by copying. History keeps the pixels decoded since
// the last clear code in stream order, after the 256 pixel values themselves,
// in heap blocks of HistoryBlockBytes taken as a stream needs them; a table
// entry that is "held" is the place there where its string was written: a
// new entry is the string just written followed by the next one's first
// pixel, so it starts where that string did. A string that does not fit in
// its block goes to the start of the next, and the string before it with it,
// so that every held entry lies whole in one block. Each string is copied
// from its place to the end of History and to the screen, 16 pixels at a time.
//
// Once no further block can be had (the heap is short, or kHistoryBlocksMost are
// used), entries are no longer held: such an entry keeps the code before it
// and its last pixel, as the classic table does, and its string is spelt out
// backwards into Spelt down to an entry that is held. With no block at all,
// every string is spelt so. Either way the pixels are the same.
//
// Display memory holds exactly the pixels drawn so far whenever time can pass
// (the keyboard poll after each code, a file read, a heap call, a window
// move): a string is stored along a row run 16 bytes at a time, and the
// bytes after its end get back their values, kept when the run was opened. The pixels that
// end a row or begin a bank go through EmitPixel.
#include "picture/lzw_decoder.h"

#include <cstdint>

#include "pc/console.h"
#include "pc/dos.h"
#include "pc/memory.h"
#include "picture/lzw_codes.h"
#include "picture/row_sequencer.h"

pc::FarPtr GatheredBuffer;
pc::FarPtr RawBuffer;
pc::FarPtr HistoryBlocks[kHistoryBlocksMost];
uint16_t HistoryBlockCount = 0;

namespace {

using lzw::kTableEntries;
using pc::kSpanChunk;

constexpr uint8_t kEsc = 27;
constexpr uint32_t kPixelValues = 256;          // History block 0 starts with them: byte v is v
static_assert(kHistoryBlocksMost <= 8, "a held place names its block in 3 bits");

// A table entry in 32 bits. Held: the length of its string (12 bits), its
// block (3 bits) and offset there (16 bits). Not held: the code before it
// (kSinglePixel: none, the entry is one pixel) and its last pixel.
constexpr uint32_t kNotHeld = 1u << 31;
constexpr uint32_t kSinglePixel = 0xFFF;
constexpr uint32_t Held(uint32_t block, uint32_t offset, uint32_t length) {
    return length << 19 | block << 16 | offset;
}
constexpr uint32_t NotHeld(uint32_t prefix, uint8_t pixel) { return kNotHeld | uint32_t(pixel) << 12 | prefix; }
constexpr uint32_t LengthOf(uint32_t entry) { return entry >> 19; }
constexpr uint32_t BlockOf(uint32_t entry) { return (entry >> 16) & 7; }
constexpr uint32_t OffsetOf(uint32_t entry) { return entry & 0xFFFF; }
constexpr uint32_t PrefixOf(uint32_t entry) { return entry & 0xFFF; }
constexpr uint8_t PixelOf(uint32_t entry) { return uint8_t(entry >> 12); }

uint32_t Entries[kTableEntries];
// The open row run's display bytes as they were when it was opened, and the
// chunk after them: what a quick copy's overrun puts back. They are read
// from here, not from the screen just written, which the processor would
// have to wait for.
constexpr uint32_t kKeptRun = 1024;
uint8_t Kept[kKeptRun + kSpanChunk];
// A string spelt out backwards ends at Spelt[kTableEntries]; the chunk after
// it is the quick copy's room.
uint8_t Spelt[kTableEntries + kSpanChunk];

// The strings' storage: the History blocks as spans, and Spelt.
struct History {
    pc::FarSpan spans[kHistoryBlocksMost] = {};
    uint32_t count = 0;                 // blocks taken in this decode
    pc::FarSpan spelt;

    // A further block, when the heap has one to spare.
    bool Take() {
        if (count == kHistoryBlocksMost || pc::MaxAvail() < HistoryBlockBytes) return false;
        const pc::FarPtr block = pc::GetMem(HistoryBlockBytes, "DecodeImage (History)");
        spans[count] = pc::OpenSpan(block, HistoryBlockBytes);
        if (!pc::SpanHeld(spans[count])) {
            pc::FreeMem(block, HistoryBlockBytes);
            return false;
        }
        HistoryBlocks[count++] = block;
        HistoryBlockCount = uint16_t(count);
        return true;
    }
    // The blocks stay named in HistoryBlocks, as the buffers do.
    void Free() {
        for (uint32_t k = count; k > 0; --k) pc::FreeMem(HistoryBlocks[k - 1], HistoryBlockBytes);
    }
};

// RawBuffer and GatheredBuffer through far spans; RawBuffer filled from the file.
struct FileBuffers {
    pc::File& file;
    pc::FarSpan raw;
    pc::FarSpan gathered;

    uint16_t Read(uint32_t) {
        uint16_t read = 0;
        pc::BlockRead(file, RawBuffer, DecodeBufferSize, read);
        (void)pc::IOResult();   // not examined: a failed read simply delivers nothing
        return read;
    }
    uint8_t RawByte(uint16_t i) const { return pc::SpanByte(raw, i); }
    void Take(uint16_t to, uint16_t from, uint16_t count) { pc::SpanCopy(raw, from, gathered, to, count); }
    void MoveDown(uint16_t from, uint16_t count) { pc::SpanCopy(gathered, from, gathered, 0, count); }
    uint32_t Word32(uint32_t at) const { return pc::SpanWord32(gathered, at); }
};

// Where the next pixels go in the open row run: span offsets next to end.
struct Run {
    pc::FarSpan span;
    uint32_t next = 0;
    uint32_t end = 0;
};

// Strings onto the screen through the row sequencer, into History while it
// holds them; the keyboard poll.
class ScreenTarget {
public:
    ScreenTarget(const ImageDescriptor& descriptor, History& history) : descriptor_(descriptor), history_(history) {}

    void Start(uint32_t min_code_size) {
        clear_code_ = 1u << min_code_size;
        if (history_.Take()) {
            for (uint32_t v = 0; v < kPixelValues; ++v) pc::SpanPut(history_.spans[0], v, uint8_t(v));
        }
        for (uint32_t c = 0; c < clear_code_; ++c) {
            Entries[c] = history_.count > 0 ? Held(0, c, 1) : NotHeld(kSinglePixel, uint8_t(c));
        }
        run_ = Open();
    }

    // The table is empty again; one pixel, which ClearCode stands for.
    void Restart(uint8_t pixel) {
        prev_code_ = clear_code_;
        prev_first_ = pixel;
        block_ = 0;
        full_ = history_.count == 0;
        if (!full_) current_ = history_.spans[0];
        room_ = full_ ? 0 : HistoryBlockBytes;
        if (full_) {
            Entries[clear_code_] = NotHeld(kSinglePixel, pixel);
            Spelt[kTableEntries - 1] = pixel;
            Emit(history_.spelt, kTableEntries - 1, 1);
            return;
        }
        Entries[clear_code_] = Held(0, pixel, 1);
        // The entry the next data code makes: this pixel and its string's first.
        Entries[clear_code_ + 2] = Held(0, kPixelValues, 2);
        pc::SpanPut(history_.spans[0], kPixelValues, pixel);
        out_ = kPixelValues + 1;
        Emit(history_.spans[0], kPixelValues, 1);
    }

    void String(uint32_t code, bool repeat, uint32_t entry, bool grows) {
        const uint32_t e = Entries[code];
        const uint32_t length = LengthOf(e);
        if (!grows || out_ + length + kSpanChunk > room_) [[unlikely]] return Other(code, repeat, entry, grows);

        // By value: a store through a span cannot change them. Most strings
        // come from the block they go to; then no further span is looked up.
        const pc::FarSpan to = current_;
        pc::FarSpan from = to;
        if (BlockOf(e) != block_) [[unlikely]] from = history_.spans[BlockOf(e)];
        uint32_t at = OffsetOf(e);
        bool kept = false;
        if (repeat && length <= kSpanChunk) [[unlikely]] {
            // It overlaps the string before, which it repeats: the quick copy
            // does that at any distance of a chunk or more, single pixels below.
            for (uint32_t i = 0; i < length; ++i) pc::SpanPut(to, out_ + i, pc::SpanByte(from, at + i));
            from = to;
            at = out_;
            kept = true;
        }
        const uint32_t next = run_.next;
        if (length <= run_.end - next) [[likely]] {
            // The quick copy writes up to a chunk past the string: those
            // bytes of the screen get back what they held.
            const pc::FarSpan screen = run_.span;
            run_.next = next + length;
            if (kept) {
                pc::SpanCopyQuick(from, at, screen, next, length);
            } else {
                pc::SpanCopyQuick(from, at, to, out_, screen, next, length);
            }
            pc::SpanWrite(screen, next + length, Kept + next + length, kSpanChunk);
        } else {
            if (!kept) pc::SpanCopyQuick(from, at, to, out_, length);
            EmitAcross(to, out_, length);
        }
        // The entry the next data code makes: this string and the next one's first pixel.
        if (entry + 1 < kTableEntries) Entries[entry + 1] = Held(block_, out_, length + 1);
        prev_code_ = code;
        out_ += length;
    }

    void Poll() {
        if (pc::KeyPressed() && pc::ReadKey() == kEsc) {
            Finish();
            pc::Halt(1);
        }
    }

    // Brings the sequencer's position up to the pixels stored.
    void Finish() { AdvanceRowRun(run_.next); }

private:
    // The table is full, the block cannot take the string, or History holds no more.
    [[gnu::noinline]] void Other(uint32_t code, bool repeat, uint32_t entry, bool grows) {
        if (!full_) {
            if (!grows) {
                // Once the table is full nothing more is kept.
                const uint32_t e = Entries[code];
                prev_code_ = code;
                return Emit(history_.spans[BlockOf(e)], OffsetOf(e), LengthOf(e));
            }
            if (NextBlock(entry)) return String(code, repeat, entry, grows);
            // From here on no entry is held; the one about to be made (the
            // string before and this one's first pixel) is not either.
            full_ = true;
            room_ = 0;
            prev_first_ = pc::SpanByte(history_.spans[block_], OffsetOf(Entries[entry]));
        }
        Unheld(code, repeat, entry, grows);
    }

    // The next block, with the string before moved along, as `entry`, the
    // one about to be made, starts with it.
    bool NextBlock(uint32_t entry) {
        const uint32_t next = block_ + 1;
        if (next == history_.count && !history_.Take()) return false;
        const uint32_t pending = Entries[entry];   // the string before and one pixel
        const uint32_t before = LengthOf(pending) - 1;
        pc::SpanCopyQuick(history_.spans[block_], OffsetOf(pending), history_.spans[next], 0, before);
        Entries[entry] = Held(next, 0, before + 1);
        block_ = next;
        current_ = history_.spans[next];
        out_ = before;
        return true;
    }

    // A string while History holds no more: spelt out down to a held entry.
    void Unheld(uint32_t code, bool repeat, uint32_t entry, bool grows) {
        if (repeat) Entries[code] = NotHeld(prev_code_, prev_first_);
        uint32_t start = kTableEntries;
        uint32_t e = Entries[code];
        while (e & kNotHeld) {
            Spelt[--start] = PixelOf(e);
            if (PrefixOf(e) == kSinglePixel) break;
            e = Entries[PrefixOf(e)];
        }
        if (!(e & kNotHeld)) {
            const uint32_t length = LengthOf(e);
            start -= length;
            pc::SpanCopy(history_.spans[BlockOf(e)], OffsetOf(e), history_.spelt, start, length);
        }
        const uint8_t first = Spelt[start];
        if (grows && !repeat) Entries[entry] = NotHeld(prev_code_, first);
        prev_code_ = code;
        prev_first_ = first;
        Emit(history_.spelt, start, kTableEntries - start);
    }

    // `count` pixels from the span to the screen.
    void Emit(const pc::FarSpan& from, uint32_t at, uint32_t count) {
        const uint32_t next = run_.next;
        if (count <= run_.end - next) [[likely]] {
            // The quick copy writes up to a chunk past the string: those
            // bytes get back what they held.
            run_.next = next + count;
            pc::SpanCopyQuick(from, at, run_.span, next, count);
            pc::SpanWrite(run_.span, next + count, Kept + next + count, kSpanChunk);
            return;
        }
        EmitAcross(from, at, count);
    }

    // A string that leaves the run: what fits, exactly; then the pixel at the
    // row's end or in the next bank through EmitPixel, and a new run.
    [[gnu::noinline]] void EmitAcross(const pc::FarSpan& from, uint32_t at, uint32_t count) {
        for (;;) {
            const uint32_t room = run_.end - run_.next;
            const uint32_t take = count < room ? count : room;
            if (take > 0) {
                pc::SpanCopy(from, at, run_.span, run_.next, take);
                run_.next += take;
                at += take;
                count -= take;
                if (count == 0) return;
            }
            Finish();
            run_ = Run{};
            if (ImageComplete()) return;
            EmitPixel(descriptor_, pc::SpanByte(from, at));
            ++at;
            run_ = Open();
            if (--count == 0) return;
        }
    }

    // A run of at most kKeptRun pixels, its bytes as they are kept first.
    Run Open() {
        const RowRun row = OpenRowRun(descriptor_);
        const uint32_t room = row.room < kKeptRun ? row.room : kKeptRun;
        if (room > 0) pc::SpanRead(row.span, 0, Kept, room + kSpanChunk);
        return Run{row.span, 0, room};
    }

    const ImageDescriptor& descriptor_;
    History& history_;
    Run run_;
    uint32_t clear_code_ = 0;
    bool full_ = false;             // History holds no further string
    uint32_t room_ = 0;             // the end of block_'s room for strings; 0 once full_
    uint32_t block_ = 0;            // the block the next string goes to, at out_
    pc::FarSpan current_;           // its span
    uint32_t out_ = 0;
    uint32_t prev_code_ = 0;        // the code just decoded, and its first pixel once no entry is held
    uint8_t prev_first_ = 0;
};

}  // namespace

void AllocDecodeBuffer(pc::FarPtr& Buffer) {
    if (pc::MaxAvail() < DecodeBufferSize) pc::Halt(1);
    Buffer = pc::GetMem(DecodeBufferSize, "AllocDecodeBuffer");
}

void DecodeImage(pc::File& File, const GifHeader& Header, const ImageDescriptor& Descriptor) {
    AllocDecodeBuffer(GatheredBuffer);
    AllocDecodeBuffer(RawBuffer);
    FileBuffers buffers{File, pc::OpenSpan(RawBuffer, DecodeBufferSize), pc::OpenSpan(GatheredBuffer, DecodeBufferSize)};
    HistoryBlockCount = 0;
    if (pc::SpanHeld(buffers.raw) && pc::SpanHeld(buffers.gathered)) {
        History history;
        history.spelt = pc::OpenSpan(pc::ProgramAddress(Spelt, sizeof Spelt), sizeof Spelt);
        ScreenTarget screen(Descriptor, history);
        lzw::Input<FileBuffers> in{buffers};   // a copy: its spans stay in registers
        lzw::CodeFacts facts;
        lzw::Decode(in, Header.BitsPerPixel, screen, facts);
        history.Free();
    }
    pc::FreeMem(GatheredBuffer, DecodeBufferSize);
    pc::FreeMem(RawBuffer, DecodeBufferSize);
}
