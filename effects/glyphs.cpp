// glyphs.cpp -- glyph renderer, text line and word copy
#include "effects/glyphs.h"

#include <array>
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

// A glyph row's ink as the strip's bytes take it: FFh in byte b (pixel b,
// from the left) where bit 7 - b of the row is set, as the two 4-pixel
// halves, one table entry per row value (2 KB): a lookup and 32-bit
// operations, which a 386 in real mode does in a few instructions.
struct Ink {
    uint32_t left = 0;    // pixels 0 to 3
    uint32_t right = 0;   // pixels 4 to 7
};

constexpr std::array<Ink, 256> kInk = [] {
    std::array<Ink, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        for (unsigned b = 0; b < 8; ++b) {
            if (!(bits & (0x80u >> b))) continue;
            uint32_t& half = b < 4 ? table[bits].left : table[bits].right;
            half |= 0xFFu << (8 * (b % 4));
        }
    }
    return table;
}();
static_assert(kInk[0x80].left == 0xFF && kInk[0x80].right == 0 && kInk[0x01].right == 0xFF000000 &&
              kInk[0x5A].left == 0xFF00FF00 && kInk[0x5A].right == 0x00FF00FF);

}  // namespace

void DrawGlyph(uint16_t x, uint16_t y, uint8_t character, uint8_t colour) {
    const pc::FarPtr destination = Advance(WorkStrip, uint32_t(kStripPitch) * y + x);
    const uint32_t paint = 0x01010101u * colour;
    uint8_t rows[kGlyphRows];
    pc::CopyFromFar(Advance(GlyphTablePtr, uint32_t(kGlyphBytes) * character), rows, kGlyphBytes);
    for (int r = 0; r < kGlyphRows; ++r) {
        const uint8_t bits = rows[r];
        if (bits == 0) continue;
        // The row's 8 pixels in one piece: the clear bits keep what they hold.
        const pc::FarPtr row = Advance(destination, uint32_t(r) * kStripPitch);
        uint32_t pixels[2];
        pc::CopyFromFar(row, pixels, sizeof pixels);
        const Ink& ink = kInk[bits];
        pixels[0] = (pixels[0] & ~ink.left) | (paint & ink.left);
        pixels[1] = (pixels[1] & ~ink.right) | (paint & ink.right);
        pc::CopyToFar(pixels, row, sizeof pixels);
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
