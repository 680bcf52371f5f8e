// effects_scroller_test.cpp -- the ticker loop, frame by frame
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/bank.h"
#include "display/vesa.h"
#include "display/video_services.h"
#include "effects/scroller.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "picture/picture.h"
#include "show/loaders.h"
#include "show_fixture.h"

namespace {

using show_test::PicturePixel;

constexpr uint32_t kBandStart = 419 * 640;
constexpr int kLength = 70;                  // MessageLength: a run is 560 frames, so the
constexpr int kRunFrames = kLength * 8;      // colours wrap (after 510) before the restart
constexpr int kKeyAtRetrace = 600;           // into the second run

// What the screen showed at one retrace.
struct Seen {
    int top = -1, bottom = -1, left = -1;   // ink (index 255) in the band
    int ink = 0;
    bool rest_is_picture = true;            // every other band pixel, edges and line 39 included
    uint8_t dac255[3] = {};
};

Seen Look() {
    Seen seen;
    const auto memory = pc::DisplayMemory();
    for (int line = 0; line < 40; ++line) {
        for (int x = 0; x < 640; ++x) {
            const uint8_t v = memory[kBandStart + line * 640 + x];
            const bool edge = x < 16 || x > 622 || line == 39;
            if (v == 255 && !edge) {
                if (seen.top < 0) seen.top = line;
                seen.bottom = line;
                if (seen.left < 0 || x < seen.left) seen.left = x;
                ++seen.ink;
            } else if (v != PicturePixel(x, 419 + line)) {
                seen.rest_is_picture = false;
            }
        }
    }
    std::memcpy(seen.dac255, pc::DacRegisters().data() + 765, 3);
    return seen;
}

int Bounce(int steps) {
    const int t = steps % 38;
    return t <= 19 ? t : 38 - t;
}

TEST(RunScroller, ScrollsBouncesAndCyclesFrameByFrame) {
    std::vector<Seen> seen;
    bool recording = false;
    show_test::RetraceHook hook([&](uint64_t) {
        if (!recording) return;
        seen.push_back(Look());
        if (seen.size() == kKeyAtRetrace + 1) pc::PushKey({' ', 0x39, false});
    });

    std::vector<uint8_t> band_after;
    std::vector<uint8_t> dac_after;
    size_t keys_after = 0;
    bool colours_zero = false;
    const int exit_code = show_test::RunOn(show_test::Card("vbe"), [&] {
        DisplayInit();
        if (!DetectVesa()) pc::Halt(1);
        SetVesaMode(1);
        for (uint16_t y = 400; y < 480; ++y) {
            for (uint16_t x = 0; x < 640; ++x) PutPixel(x, y, PicturePixel(x, y));
        }
        SetDacEntry(255, 1, 2, 3);

        std::memset(GlyphTable, 0, sizeof GlyphTable);
        std::memset(GlyphTable + 20, 0xFF, 20);     // glyph 1: a full block
        GlyphTablePtr = pc::ProgramAddress(GlyphTable, sizeof GlyphTable);
        std::memset(MessageBuffer, 0, sizeof MessageBuffer);
        MessageBuffer[39] = 1;                       // the only ink
        MessageLength = kLength;
        for (int k = 0; k < 256; ++k) CycleTable[k] = {uint8_t(k & 63), uint8_t((k >> 6) & 3), 7};
        for (int i = 0; i < 512; ++i) PictureColours[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
        WorkStrip = pc::GetMem(25600, "test");
        BackStrip = pc::GetMem(25600, "test");

        recording = true;
        RunScroller();
        recording = false;

        const auto memory = pc::DisplayMemory();
        band_after.assign(memory.begin() + kBandStart, memory.begin() + kBandStart + 25600);
        dac_after.assign(pc::DacRegisters().begin(), pc::DacRegisters().end());
        keys_after = pc::KeysWaiting();
        colours_zero = true;
        for (int i = 0; i < 256; ++i) {
            colours_zero = colours_zero && PictureColours[i].red == 0 && PictureColours[i].green == 0 &&
                           PictureColours[i].blue == 0;
        }
    }, &hook);
    ASSERT_EQ(exit_code, 0);
    ASSERT_GT(seen.size(), size_t(kKeyAtRetrace + 1));

    // Retrace 0 comes before the first frame reaches the band; retrace n + 1
    // shows frame n, up to the frame during which the key came.
    EXPECT_EQ(seen[0].ink, 0);
    EXPECT_TRUE(seen[0].rest_is_picture);
    EXPECT_EQ(seen[0].dac255[0], 1);
    for (int n = 0; n <= kKeyAtRetrace; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const Seen& s = seen[n + 1];
        const int f = n % kRunFrames;              // frame within its run
        EXPECT_TRUE(s.rest_is_picture);
        // Index 39 lands at column 16 * 39 - 1 - position while it is drawn
        // (position below 16 * 39); the edges hide what lies outside 16 to 622.
        const int column = 623 - 2 * f;
        const int low = std::max(column, 16), high = std::min(column + 7, 622);
        if (2 * f < 16 * 39 && low <= high) {
            EXPECT_EQ(s.left, low);
            EXPECT_EQ(s.top, Bounce((f + 1) / 2));
            EXPECT_EQ(s.bottom, s.top + 19);
            EXPECT_EQ(s.ink, 20 * (high - low + 1));
        } else {
            EXPECT_EQ(s.ink, 0);
        }
        const RgbTriple& c = CycleTable[(f / 2) % 255];
        EXPECT_EQ(s.dac255[0], c.red);
        EXPECT_EQ(s.dac255[1], c.green);
        EXPECT_EQ(s.dac255[2], c.blue);
    }

    // The bounce as frames show it: each offset twice, turning at 19 and 0.
    const std::vector<std::pair<int, int>> offsets = {
        {1, 1}, {2, 1}, {3, 2}, {4, 2}, {37, 19}, {38, 19}, {39, 18}, {40, 18},
        {75, 0}, {76, 0}, {77, 1}, {kRunFrames + 1, 1}, {kRunFrames + 3, 2}};
    for (const auto& [frame, offset] : offsets) EXPECT_EQ(seen[frame + 1].top, offset) << frame;

    // After the key: the bare band, a black palette, the key still waiting.
    for (int line = 0; line < 40; ++line) {
        for (int x = 0; x < 640; ++x) ASSERT_EQ(band_after[line * 640 + x], PicturePixel(x, 419 + line));
    }
    EXPECT_EQ(dac_after, std::vector<uint8_t>(768, 0));
    EXPECT_EQ(keys_after, 1u);
    EXPECT_TRUE(colours_zero);
}

}  // namespace
