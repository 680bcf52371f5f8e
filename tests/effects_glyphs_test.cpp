// effects_glyphs_test.cpp -- glyph renderer, text line, word copy
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "effects/glyphs.h"
#include "effects/scroller.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "pc/memory.h"
#include "pc/virtual/host_memory.h"
#include "show/loaders.h"
#include "show_fixture.h"

namespace {

using show_test::RunOn;

// Paper and ink differ from each other and from 0, so untouched pixels, drawn pixels and pixels
// drawn in colour 0 can be told apart.
constexpr uint8_t kPaper = 9;
constexpr uint8_t kInk = 7;

// Runs `draw` against a WorkStrip filled with kPaper; the strip afterwards.
std::vector<uint8_t> DrawIntoStrip(const std::function<void()>& draw) {
    // The strip is 40 lines of 640 pixels, 25600 bytes. It is copied out before the body ends
    // because WorkStrip is memory of the running program.
    std::vector<uint8_t> strip;
    RunOn({}, [&] {
        WorkStrip = pc::GetMem(25600, "test");
        // No loader runs in these tests, so the pointer to the glyph table has to be set by hand
        // before drawing.
        GlyphTablePtr = pc::ProgramAddress(GlyphTable, sizeof GlyphTable);
        std::memset(pc::WritePtr(WorkStrip, 25600), kPaper, 25600);
        draw();
        const uint8_t* p = pc::ReadPtr(WorkStrip, 25600);
        strip.assign(p, p + 25600);
    });
    return strip;
}

TEST(DrawGlyph, SetBitsTakeTheColourAndClearBitsShowThrough) {
    std::memset(GlyphTable, 0, sizeof GlyphTable);
    // The rows test the leftmost bit, the rightmost bit, a mixed pattern, an empty row and a full
    // one. The last value shows that all 20 rows are drawn.
    const uint8_t rows[20] = {0x80, 0x01, 0xA5, 0x00, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C};
    // A glyph takes 20 bytes, one for each row, so glyph 200 starts at byte 4000.
    std::memcpy(GlyphTable + 20 * 200, rows, 20);
    // Colour 0 must be written like any other. A renderer that took it for transparent would leave
    // paper where ink is due.
    for (uint8_t colour : {uint8_t(kInk), uint8_t(0)}) {
        SCOPED_TRACE(int(colour));
        const auto strip = DrawIntoStrip([&] { DrawGlyph(100, 5, 200, colour); });
        for (int line = 0; line < 40; ++line) {
            for (int x = 0; x < 640; ++x) {
                const int r = line - 5, b = x - 100;
                const bool ink = r >= 0 && r < 20 && b >= 0 && b < 8 && (rows[r] & (0x80 >> b));
                ASSERT_EQ(strip[line * 640 + x], ink ? colour : kPaper) << x << "," << line;
            }
        }
    }
}

TEST(DrawGlyph, LowestBounceKeepsLineThirtyNineAndTheRightEdgeFree) {
    std::memset(GlyphTable, 0xFF, sizeof GlyphTable);
    const auto strip = DrawIntoStrip([] { DrawGlyph(623, 19, 65, kInk); });
    for (int x = 0; x < 640; ++x) EXPECT_EQ(strip[39 * 640 + x], kPaper) << x;
    EXPECT_EQ(strip[38 * 640 + 630], kInk);
    EXPECT_EQ(strip[38 * 640 + 631], kPaper);
    EXPECT_EQ(strip[19 * 640 + 623], kInk);
    EXPECT_EQ(strip[18 * 640 + 623], kPaper);
}

// Each glyph c is a marker pixel on its first row and its number on the
// second, so the strip tells which message byte landed at which column.
struct Placed {
    int column;
    int code;
};

// Finds each glyph by its marker on line y and reads its number from the eight pixels below. Glyph
// 5 has ink at offsets 5 and 7, which gives 04h + 01h = 5. Each glyph has a single pixel on line
// y, so none is found twice.
std::vector<Placed> Glyphs(const std::vector<uint8_t>& strip, int y) {
    std::vector<Placed> placed;
    for (int x = 0; x < 640; ++x) {
        if (strip[y * 640 + x] != kInk) continue;
        int code = 0;
        for (int b = 0; b < 8 && x + b < 640; ++b) {
            if (strip[(y + 1) * 640 + x + b] == kInk) code |= 0x80 >> b;
        }
        placed.push_back({x, code});
    }
    return placed;
}

TEST(DrawTextLine, PlacesMessageIndexKAtColumn16KMinusOneMinusPosition) {
    std::memset(GlyphTable, 0, sizeof GlyphTable);
    for (int c = 0; c < 256; ++c) {
        GlyphTable[20 * c] = 0x80;
        GlyphTable[20 * c + 1] = uint8_t(c);
    }
    // The bytes run from 1 to 250 and repeat only after 250 places. A line shows at most 39
    // glyphs, so a glyph drawn from a neighbouring index is noticed.
    for (int i = 0; i < 4096; ++i) MessageBuffer[i] = uint8_t(i % 250 + 1);

    struct Case {
        uint16_t position;
        uint16_t length;
        size_t count;         // glyphs drawn
        int first_column, first_index;
        int last_column, last_index;
    };
    // Index k lands at 16 * k - 1 - position: at position 16, index 2 is at column 15. The first
    // index drawn is position / 16 + 1, so position 176 starts at 12, which is already past a
    // message of 12 bytes. Position 60000 would be negative as a signed 16-bit number.
    const std::vector<Case> cases = {
        {0, 810, 39, 15, 1, 623, 39},       // index 0 is never drawn
        {15, 810, 39, 0, 1, 608, 39},
        {16, 810, 39, 15, 2, 623, 40},
        {2, 810, 39, 13, 1, 621, 39},
        {0, 10, 9, 15, 1, 143, 9},          // the message ends inside the line
        {0, 40, 39, 15, 1, 623, 39},
        {160, 12, 1, 15, 11, 15, 11},       // only the last byte left
        {176, 12, 0, 0, 0, 0, 0},           // length = position div 16 + 1: nothing
        {60000, 4096, 39, 15 - 60000 % 16, 3751, 15 - 60000 % 16 + 38 * 16, 3789},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.position) + " length " + std::to_string(c.length));
        MessageLength = c.length;
        const auto strip = DrawIntoStrip([&] { DrawTextLine(c.position, 3, kInk); });
        const auto placed = Glyphs(strip, 3);
        ASSERT_EQ(placed.size(), c.count);
        // An empty list has no front or back to compare.
        if (c.count == 0) continue;
        EXPECT_EQ(placed.front().column, c.first_column);
        EXPECT_EQ(placed.front().code, MessageBuffer[c.first_index]);
        EXPECT_EQ(placed.back().column, c.last_column);
        EXPECT_EQ(placed.back().code, MessageBuffer[c.last_index]);
        for (size_t i = 1; i < placed.size(); ++i) EXPECT_EQ(placed[i].column - placed[i - 1].column, 16);
    }
}

TEST(CopyWords, CopiesCountWordsForwardAndNothingMore) {
    std::vector<uint8_t> window, strip;
    RunOn(show_test::Card("vbe"), [&] {
        // Sets mode 101h through the BIOS, so that segment A000h is the window onto the graphics
        // memory.
        pc::Regs regs;
        regs.ax = 0x4F02;
        regs.bx = 0x0101;
        pc::Int10(regs);
        const pc::FarPtr block = pc::GetMem(25600, "test");
        uint8_t* p = pc::WritePtr(block, 25600);
        // Neighbouring bytes differ, so a shifted copy shows up. Byte 6 is 45, not 0, which is
        // what makes the check of window[6] below meaningful.
        for (int i = 0; i < 25600; ++i) p[i] = uint8_t(i * 7 + 3);
        CopyWords(block, pc::FarPtr{0xA000, 0x1780}, 12800);
        CopyWords(block, pc::FarPtr{0xA000, 0x0000}, 3);   // 6 bytes, not 3
        // Clearing the block first means that the pattern compared below was read back from
        // display memory.
        std::memset(p, 0, 25600);
        CopyWords(pc::FarPtr{0xA000, 0x1780}, block, 12800);
        const auto memory = pc::DisplayMemory();
        // One byte more than the copy is kept, so that the byte just behind it can be checked.
        window.assign(memory.begin(), memory.begin() + 0x1780 + 25601);
        strip.assign(p, p + 25600);
    });
    for (int i = 0; i < 25600; ++i) ASSERT_EQ(strip[i], uint8_t(i * 7 + 3)) << i;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(window[i], uint8_t(i * 7 + 3));
    EXPECT_EQ(window[6], 0);
    EXPECT_EQ(window[0x1780 + 25600], 0);
}

}  // namespace
