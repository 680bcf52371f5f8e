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
// from its place to the end of History, 16 pixels at a time.
//
// Once no further block can be had (the heap is short, or kHistoryBlocksMost are
// used), entries are no longer held: such an entry keeps the code before it
// and its last pixel, as the classic table does, and its string is spelt out
// backwards into Spelt down to an entry that is held. With no block at all,
// every string is spelt so. Either way the pixels are the same.
//
// The screen gets the pixels from History: those written since the last
// copy are "pending", and go along the row run in one exact copy when the
// run is full (its row ends), and before time can pass (a keyboard poll that
// is not quiet, a file read, a heap call, a window move). So display memory
// holds exactly the pixels drawn so far whenever time can pass. Where quick
// copies are exact, a string that the run takes goes there in the same copy
// as to History, and nothing waits. A string that is not written to History
// (spelt, or past the block's room while the table is full) goes to the
// screen straight, after what is pending. A run ends with its row; the pixel
// that begins a bank goes through EmitPixel.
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

constexpr uint8_t kEsc = 27;
constexpr uint32_t kPixelValues = 256;          // History block 0 starts with them: byte v is v
// Room behind a quick copy in History for its overrun (none where quick
// copies are exact).
constexpr uint32_t kSlack = pc::kSpanChunk > 1 ? pc::kSpanChunk : 0;
// Where quick copies are exact (the real PC, whose screen is looked at all
// the time, so that nothing may wait), a string goes to the screen as it
// goes to History, in the same copy.
constexpr bool kStraightToScreen = pc::kSpanChunk == 1;
static_assert(kHistoryBlocksMost <= 8, "a held place names its block in 3 bits");

// A place in History: its block (3 bits) and the offset there (16 bits).
constexpr uint32_t kBlockShift = 16;
constexpr uint32_t Place(uint32_t block, uint32_t offset) { return block << kBlockShift | offset; }
constexpr uint32_t BlockOf(uint32_t place) { return (place >> kBlockShift) & 7; }
constexpr uint32_t OffsetOf(uint32_t place) { return place & 0xFFFF; }
constexpr bool SameBlock(uint32_t a, uint32_t b) { return ((a ^ b) & (7u << kBlockShift)) == 0; }

// A table entry in 32 bits. Held: the length of its string (12 bits) and its
// place. Not held: the code before it (kSinglePixel: none, the entry is one
// pixel) and its last pixel.
constexpr uint32_t kNotHeld = 1u << 31;
constexpr uint32_t kSinglePixel = 0xFFF;
constexpr uint32_t kLengthShift = 19;
constexpr uint32_t Held(uint32_t place, uint32_t length) { return length << kLengthShift | place; }
constexpr uint32_t NotHeld(uint32_t prefix, uint8_t pixel) { return kNotHeld | uint32_t(pixel) << 12 | prefix; }
constexpr uint32_t LengthOf(uint32_t entry) { return entry >> kLengthShift; }
constexpr uint32_t PrefixOf(uint32_t entry) { return entry & 0xFFF; }
constexpr uint8_t PixelOf(uint32_t entry) { return uint8_t(entry >> 12); }

// One more than the table: the entry the last code would make is scratch.
uint32_t Entries[kTableEntries + 1];
// A string spelt out backwards ends at Spelt[kTableEntries]; the slack after
// it is the quick copy's room.
uint8_t Spelt[kTableEntries + kSlack];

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
    struct Words {
        pc::FarSpan gathered;
        uint32_t Word32(uint32_t at) const { return pc::SpanWord32(gathered, at); }
    };
    Words GatheredWords() const { return {gathered}; }
};

// Strings into History while it holds them, onto the screen through the row
// sequencer; the keyboard poll. The positions that change with every code
// are the object's own, read and written one by one; the code loop's Cursor
// is empty. (Handed to a call and back by value, they went through memory
// in a page, which passes a struct so, copied whole: each copy then waited
// for the field just written.)
class ScreenTarget {
public:
    struct Cursor {};

    ScreenTarget(const ImageDescriptor& descriptor, History& history) : descriptor_(descriptor), history_(history) {}

    Cursor Start(uint32_t min_code_size) {
        clear_code_ = 1u << min_code_size;
        if (history_.Take()) {
            for (uint32_t v = 0; v < kPixelValues; ++v) pc::SpanPut(history_.spans[0], v, uint8_t(v));
        }
        for (uint32_t c = 0; c < clear_code_; ++c) {
            Entries[c] = history_.count > 0 ? Held(Place(0, c), 1) : NotHeld(kSinglePixel, uint8_t(c));
        }
        Open();
        return {};
    }

    void Restart(Cursor&, uint8_t pixel) { Restarted(pixel); }

    // Inline in the code loop on every PC: a call would cost what the work does.
    [[gnu::always_inline]] void String(Cursor&, uint32_t code, uint32_t entry) { StringOf(code, entry); }

    [[gnu::always_inline]] void Repeat(Cursor&, uint32_t entry) { Repeated(entry); }

    void Past(Cursor&, uint32_t code) { Passed(code); }

    [[gnu::always_inline]] void Poll(Cursor&) {
        if (pc::KeyPollQuiet()) [[likely]] return;
        Settle();
        if (pc::KeyPressed() && pc::ReadKey() == kEsc) {
            Finish();
            pc::Halt(1);
        }
    }

    void Settle(Cursor&) { Settle(); }

    void Finish(Cursor&) { Finish(); }

private:
    // Before time can pass. (Where strings go to the screen straight,
    // nothing is pending between codes.)
    void Settle() {
        if constexpr (!kStraightToScreen) Flush();
    }

    // The pending pixels to the screen.
    [[gnu::noinline]] void Flush() {
        const uint32_t count = out_ - flushed_;
        if (count == 0) return;
        const uint32_t at = OffsetOf(flushed_);
        flushed_ = out_;
        EmitAcross(block_, at, count);
    }

    // Brings the sequencer's position up to the pixels stored.
    void Finish() {
        Flush();
        EndRun();
    }

    void EndRun() {
        AdvanceRowRun(descriptor_, next_);
        run_ = pc::FarSpan{};
        next_ = end_ = 0;
    }

    // The place in History where the pending pixels fill the run; none
    // once the image is complete (what follows is dropped).
    void FlushAt() { flush_at_ = ImageComplete() ? UINT32_MAX : flushed_ + (end_ - next_); }

    [[gnu::always_inline]] void StringOf(uint32_t code, uint32_t entry) {
        const uint32_t e = Entries[code];
        const uint32_t length = LengthOf(e);
        if (out_ + length + kSlack > room_) [[unlikely]] return Other(code, false, entry);
        // The entry the next data code makes: this string and the next one's first pixel.
        Entries[entry + 1] = Held(out_, length + 1);
        // Most strings come from the block they go to.
        Append(SameBlock(e, out_) ? block_ : history_.spans[BlockOf(e)], OffsetOf(e), length);
    }

    // `length` pixels at `at` of `from` to History at out_, where the
    // block has room for them; to the screen once the run is full.
    [[gnu::always_inline]] void Append(const pc::FarSpan& from, uint32_t at, uint32_t length) {
        const uint32_t out = OffsetOf(out_);
        if constexpr (kStraightToScreen) {
            if (length <= end_ - next_) [[likely]] {
                pc::SpanCopyQuick(from, at, block_, out, run_, next_, length);
                next_ += length;
                out_ += length;
                flushed_ = out_;   // the run's room and flush_at_ shrink alike
                return;
            }
        }
        pc::SpanCopyQuick(from, at, block_, out, length);
        Appended(length);
    }

    [[gnu::always_inline]] void Appended(uint32_t length) {
        out_ += length;
        if (out_ >= flush_at_) [[unlikely]] Flush();
    }

    // A code not in the table yet: the string before and its first pixel,
    // which is the entry about to be made; it lies where the string before
    // does, in the current block. Inline, as a string is.
    [[gnu::always_inline]] void Repeated(uint32_t entry) {
        const uint32_t e = Entries[entry];
        const uint32_t length = LengthOf(e);
        if (out_ + length + kSlack > room_) return Other(entry, true, entry);
        Entries[entry + 1] = Held(out_, length + 1);
        if constexpr (pc::kSpanChunk > 1) {
            if (length <= pc::kSpanChunk) {
                // The string before, a chunk read whole before it is
                // written, then its first pixel once more.
                const uint32_t out = OffsetOf(out_);
                const uint8_t first = pc::SpanByte(block_, OffsetOf(e));
                pc::SpanCopyQuick(block_, OffsetOf(e), block_, out, length);
                pc::SpanPut(block_, out + length - 1, first);
                return Appended(length);
            }
        }
        // It overlaps the string before, which it repeats: the quick copy
        // does that at a distance of a chunk or more, and the distance is
        // the string before's length.
        Append(block_, OffsetOf(e), length);
    }

    // A code while the table is full: nothing more is kept, but the string
    // goes to History while its block has room, with what is pending.
    [[gnu::noinline]] void Passed(uint32_t code) {
        if (full_) return Unheld(code, false, 0, false);
        const uint32_t e = Entries[code];
        const uint32_t length = LengthOf(e);
        if (out_ + length + kSlack > room_) return Emit(history_.spans[BlockOf(e)], OffsetOf(e), length);
        Append(history_.spans[BlockOf(e)], OffsetOf(e), length);
    }

    // The table is empty again; one pixel, which ClearCode stands for.
    [[gnu::noinline]] void Restarted(uint8_t pixel) {
        Flush();
        prev_code_ = clear_code_;
        prev_first_ = pixel;
        full_ = history_.count == 0;
        if (full_) {
            room_ = 0;
            Entries[clear_code_] = NotHeld(kSinglePixel, pixel);
            Spelt[kTableEntries - 1] = pixel;
            return Emit(history_.spelt, kTableEntries - 1, 1);
        }
        block_ = history_.spans[0];
        room_ = Place(0, HistoryBlockBytes);
        Entries[clear_code_] = Held(Place(0, pixel), 1);
        // The entry the next data code makes: this pixel and its string's first.
        Entries[clear_code_ + 2] = Held(Place(0, kPixelValues), 2);
        pc::SpanPut(block_, kPixelValues, pixel);
        flushed_ = Place(0, kPixelValues);
        out_ = flushed_ + 1;
        Flush();
    }

    // The block cannot take the string, or History holds no more.
    [[gnu::noinline]] void Other(uint32_t code, bool repeat, uint32_t entry) {
        if (!full_) {
            if (NextBlock(entry)) {
                if (repeat) return Repeated(entry);
                return StringOf(code, entry);
            }
            // From here on no entry is held. The one about to be made (the
            // string before and one pixel) gets its pixel, this string's
            // first, so that it is whole and held like those before it.
            // (A repeat is that entry: its first pixel is the string before's.)
            const uint32_t e = Entries[code];
            const pc::FarSpan from = history_.spans[BlockOf(e)];
            prev_first_ = pc::SpanByte(from, OffsetOf(e));
            pc::SpanPut(block_, OffsetOf(out_), prev_first_);
            prev_code_ = code;
            full_ = true;
            room_ = 0;
            return Emit(from, OffsetOf(e), LengthOf(e));
        }
        Unheld(code, repeat, entry, true);
    }

    // The next block, with the string before moved along, as `entry`, the
    // one about to be made, starts with it.
    bool NextBlock(uint32_t entry) {
        Flush();   // the pending pixels are in this block; and the heap call takes time
        const uint32_t next = BlockOf(out_) + 1;
        if (next == history_.count && !history_.Take()) return false;
        const uint32_t pending = Entries[entry];   // the string before and one pixel
        const uint32_t before = LengthOf(pending) - 1;
        pc::SpanCopyQuick(block_, OffsetOf(pending), history_.spans[next], 0, before);
        Entries[entry] = Held(Place(next, 0), before + 1);
        block_ = history_.spans[next];
        out_ = flushed_ = Place(next, before);
        room_ = Place(next, HistoryBlockBytes);
        FlushAt();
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

    // `count` pixels from the span to the screen, after what is pending.
    void Emit(const pc::FarSpan& from, uint32_t at, uint32_t count) {
        Flush();
        EmitAcross(from, at, count);
    }

    // Pixels to the screen, exactly: what the run takes; then a new run, or
    // where none can be opened (the pixel enters another bank) the pixel
    // through EmitPixel. Pixels past the image are dropped.
    [[gnu::noinline]] void EmitAcross(const pc::FarSpan from, uint32_t at, uint32_t count) {
        while (count > 0) {
            const uint32_t room = end_ - next_;
            const uint32_t take = count < room ? count : room;
            if (take > 0) {
                pc::SpanCopy(from, at, run_, next_, take);
                next_ += take;
                at += take;
                count -= take;
                if (count == 0) break;
            }
            EndRun();
            if (ImageComplete()) break;
            Open();
            if (end_ == 0) {
                // The pixel enters another bank: PutPixel moves the window.
                // The next pixels open a run there.
                EmitPixel(descriptor_, pc::SpanByte(from, at));
                ++at;
                --count;
            }
        }
        FlushAt();
    }

    void Open() {
        next_ = 0;
        end_ = OpenRowRun(descriptor_, run_);
    }

    const ImageDescriptor& descriptor_;
    History& history_;
    uint32_t next_ = 0;             // where the next pixels go in the open row run
    uint32_t end_ = 0;              // the end of its room
    uint32_t out_ = 0;              // the place of the next string in History
    uint32_t flushed_ = 0;          // the place of the first pixel pending (out_: none)
    uint32_t flush_at_ = 0;         // the place where the pending pixels fill the run
    uint32_t room_ = 0;             // the place where its block's room ends; 0 once History holds no more
    pc::FarSpan block_;             // the History block at out_
    pc::FarSpan run_;               // the open row run
    uint32_t clear_code_ = 0;
    bool full_ = false;             // History holds no further string
    uint32_t prev_code_ = 0;        // once no entry is held: the code just decoded, and its first pixel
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
