// glyphs.cpp -- glyph renderer, text line and word copy
#include "effects/glyphs.h"

#include <cstdint>
#include <cstring>

#include "effects/scroller.h"
#include "pc/dos.h"
#include "pc/memory.h"
#include "show/loaders.h"

namespace {

constexpr uint16_t kStripPitch = 640;
constexpr int kGlyphRows = 20;
constexpr int kGlyphBytes = 20;
constexpr int kGlyphsPerLine = 39;
constexpr uint32_t kGlyphSpan = (kGlyphRows - 1) * kStripPitch + 8;

constexpr pc::FarPtr Advance(pc::FarPtr p, uint32_t bytes) {
    return pc::FarPtr{p.segment, uint16_t(p.offset + bytes)};   // offsets wrap as in real mode
}

}  // namespace

void DrawGlyph(uint16_t x, uint16_t y, uint8_t character, uint8_t colour) {
    const pc::FarPtr destination = Advance(WorkStrip, uint32_t(kStripPitch) * y + x);
    const pc::FarPtr source = Advance(GlyphTablePtr, uint32_t(kGlyphBytes) * character);

    uint8_t rows[kGlyphRows];
    if (const uint8_t* glyph = pc::ReadPtr(source, kGlyphBytes)) {
        std::memcpy(rows, glyph, kGlyphBytes);
    } else {
        for (int r = 0; r < kGlyphRows; ++r) rows[r] = pc::PeekByte(Advance(source, r));
    }

    if (uint8_t* out = pc::WritePtr(destination, kGlyphSpan)) {
        for (int r = 0; r < kGlyphRows; ++r, out += kStripPitch) {
            const uint8_t bits = rows[r];
            if (bits == 0) continue;
            for (int b = 0; b < 8; ++b) {
                if (bits & (0x80 >> b)) out[b] = colour;
            }
        }
        return;
    }
    // Off the plain mapping (a caller outside the strip): byte by byte, so
    // the machine decides what each address reaches.
    for (int r = 0; r < kGlyphRows; ++r) {
        for (int b = 0; b < 8; ++b) {
            if (rows[r] & (0x80 >> b)) pc::PokeByte(Advance(destination, uint32_t(r) * kStripPitch + b), colour);
        }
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

namespace {

// A copy in one piece when both ends lie whole in mapped memory and apart.
bool CopyInOnePiece(pc::FarPtr source, pc::FarPtr destination, uint32_t bytes) {
    const uint8_t* from = pc::ReadPtr(source, bytes);
    uint8_t* to = pc::WritePtr(destination, bytes);
    if (!from || !to) return false;
    const auto x = reinterpret_cast<uintptr_t>(from), y = reinterpret_cast<uintptr_t>(to);
    if (x + bytes > y && y + bytes > x) return false;
    std::memcpy(to, from, bytes);
    return true;
}

}  // namespace

void CopyWords(pc::FarPtr source, pc::FarPtr destination, uint16_t count) {
    const uint32_t bytes = uint32_t(count) * 2;
    if (bytes == 0 || CopyInOnePiece(source, destination, bytes)) return;
    for (uint32_t i = 0; i < bytes; i += 2) {
        const uint8_t low = pc::PeekByte(Advance(source, i));
        const uint8_t high = pc::PeekByte(Advance(source, i + 1));
        pc::PokeByte(Advance(destination, i), low);
        pc::PokeByte(Advance(destination, i + 1), high);
    }
}

void CopyBytes(pc::FarPtr source, pc::FarPtr destination, uint16_t count) {
    if (count == 0 || CopyInOnePiece(source, destination, count)) return;
    for (uint16_t i = 0; i < count; ++i) pc::PokeByte(Advance(destination, i), pc::PeekByte(Advance(source, i)));
}
