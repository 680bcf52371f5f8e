// glyphs.cpp -- glyph renderer, text line and word copy
#include "effects/glyphs.h"

#include <cstdint>

#include "effects/scroller.h"
#include "pc/dos.h"
#include "pc/memory.h"
#include "show/loaders.h"

namespace {

constexpr uint16_t kStripPitch = 640;
constexpr int kGlyphRows = 20;
constexpr int kGlyphBytes = 20;
constexpr int kGlyphsPerLine = 39;

constexpr pc::FarPtr Advance(pc::FarPtr p, uint32_t bytes) {
    return pc::FarPtr{p.segment, uint16_t(p.offset + bytes)};   // offsets wrap as in real mode
}

constexpr uint64_t kEveryByte = 0x0101010101010101;

// FFh in byte b (pixel b, from the left) where bit 7 - b of the row is set:
// the row in every byte, each byte keeping its own bit, then any byte that
// is not zero made FFh.
constexpr uint64_t InkMask(uint8_t bits) {
    const uint64_t own_bit = (kEveryByte * bits) & 0x0102040810204080;
    return (((own_bit + 0x7F7F7F7F7F7F7F7F) & 0x8080808080808080) >> 7) * 0xFF;
}
static_assert(InkMask(0x80) == 0xFF && InkMask(0x01) == 0xFF00000000000000 && InkMask(0x5A) == 0x00FF00FFFF00FF00);

}  // namespace

void DrawGlyph(uint16_t x, uint16_t y, uint8_t character, uint8_t colour) {
    const pc::FarPtr destination = Advance(WorkStrip, uint32_t(kStripPitch) * y + x);
    uint8_t rows[kGlyphRows];
    pc::CopyFromFar(Advance(GlyphTablePtr, uint32_t(kGlyphBytes) * character), rows, kGlyphBytes);
    for (int r = 0; r < kGlyphRows; ++r) {
        const uint8_t bits = rows[r];
        if (bits == 0) continue;
        // The row's 8 pixels in one piece: the clear bits keep what they hold.
        const pc::FarPtr row = Advance(destination, uint32_t(r) * kStripPitch);
        uint64_t pixels = 0;
        pc::CopyFromFar(row, &pixels, sizeof pixels);
        const uint64_t ink = InkMask(bits);
        pixels = (pixels & ~ink) | (kEveryByte * colour & ink);
        pc::CopyToFar(&pixels, row, sizeof pixels);
    }
}

void DrawTextLine(uint16_t position, uint16_t y, uint8_t colour) {
    uint16_t index = uint16_t(position / 16 + 1);
    uint16_t x = uint16_t(15 - position % 16);
    for (int n = 0; n < kGlyphsPerLine && index < MessageLength; ++n) {
        pc::RangeCheck(index, 0, sizeof MessageBuffer - 1, "DrawTextLine");
        DrawGlyph(x, y, MessageBuffer[index], colour);
        ++index;
        x = uint16_t(x + 16);
    }
}

void CopyWords(pc::FarPtr source, pc::FarPtr destination, uint16_t count) {
    pc::CopyFarWords(source, destination, count);
}

void CopyBytes(pc::FarPtr source, pc::FarPtr destination, uint16_t count) {
    pc::CopyFarBytes(source, destination, count);
}
