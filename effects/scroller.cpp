// scroller.cpp -- the ticker loop
#include "effects/scroller.h"

#include "display/bank.h"
#include "display/video_services.h"
#include "effects/fades.h"
#include "effects/glyphs.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/memory.h"
#include "show/loaders.h"

// Scrolls the message over a 40-line band of the picture until a key is pressed. Each frame starts
// as a copy of the clean band in BackStrip, gets its text and picture edges in WorkStrip, and
// reaches the screen through ScrollStrip just after a retrace. WorkStrip and BackStrip must each
// point to 25600 bytes before RunScroller starts. The picture must already be on screen, because
// the band is read back from video memory.
pc::FarPtr WorkStrip;
pc::FarPtr BackStrip;
pc::FarPtr ScrollStrip{0xA000, 6016};

namespace {

constexpr uint16_t kBandBank = 4;
constexpr uint16_t kBandOffset = 6016;      // line 419 at 640 bytes per line, within bank 4
constexpr uint16_t kStripWords = 12800;
constexpr uint16_t kStripPitch = 640;
constexpr int kStripLines = 40;
constexpr uint16_t kEdgeBytes = 16;
constexpr uint16_t kRightEdge = 623;        // the glyph line never reaches past column 630
constexpr uint8_t kTextColour = 255;
constexpr uint16_t kCycleEntries = 255;     // entry 255 of the table is never shown
constexpr uint16_t kLowestBounce = 0;
constexpr uint16_t kDeepestBounce = 19;
constexpr uint16_t kScrollStep = 2;         // pixels a frame
constexpr uint16_t kGlyphPitch = 16;        // pixels a character

pc::FarPtr At(pc::FarPtr strip, uint32_t bytes) {
    return pc::FarPtr{strip.segment, uint16_t(strip.offset + bytes)};
}

// The edges of the band always show the picture, whatever the glyphs drew.
void RestoreEdges() {
    // Glyphs slide behind these edges instead of popping in and out: the last one starts at column
    // 623 at most, and the first is dropped after column 1, both fully covered.
    for (int line = 0; line < kStripLines; ++line) {
        pc::RangeCheck(line, 0, kStripLines - 1, "RunScroller");
        const uint32_t start = uint32_t(line) * kStripPitch;
        CopyBytes(At(BackStrip, start), At(WorkStrip, start), kEdgeBytes);
        CopyBytes(At(BackStrip, start + kRightEdge), At(WorkStrip, start + kRightEdge), kEdgeBytes);
    }
}

}  // namespace

// Frames in one pass of the message: 100 characters give 1600 pixels, or 800 frames.
uint32_t MessageRunFrames() { return (uint32_t(MessageLength) * kGlyphPitch + kScrollStep - 1) / kScrollStep; }

void RunScroller() {
    // The band ends at offset 31616, inside bank 4, so the loop never has to switch banks.
    CurrentBank = kBandBank;
    SetBank();
    ScrollStrip = pc::FarPtr{BankSegment, kBandOffset};

    uint16_t ScrollPosition = 0;
    uint16_t BounceOffset = 0;
    int16_t BounceStep = 1;
    uint16_t CycleIndex = 0;
    uint16_t FramePhase = 0;

    for (;;) {
        // A start of the message.
        ScrollPosition = 0;
        // On a restart the band is free of text: with 100 characters, nothing is drawn from
        // position 1584 on.
        CopyWords(ScrollStrip, BackStrip, kStripWords);
        CycleIndex = 0;
        FramePhase = 0;
        BounceOffset = kLowestBounce;
        BounceStep = 1;

        for (;;) {
            if (uint16_t(MessageLength * kGlyphPitch) <= ScrollPosition) break;
            if (pc::KeyPressed()) {
                WaitRetrace();
                // Removes the text so that only the picture fades.
                CopyWords(BackStrip, ScrollStrip, kStripWords);
                FadeOut();
                return;
            }
            CopyWords(BackStrip, WorkStrip, kStripWords);
            DrawTextLine(ScrollPosition, BounceOffset, kTextColour);
            RestoreEdges();
            WaitRetrace();
            CopyWords(WorkStrip, ScrollStrip, kStripWords);
            ScrollPosition = uint16_t(ScrollPosition + kScrollStep);
            if (FramePhase == 0) {
                pc::RangeCheck(CycleIndex, 0, 255, "RunScroller");
                const RgbTriple& colour = CycleTable[CycleIndex];
                SetDacEntry(kTextColour, colour.red, colour.green, colour.blue);
                CycleIndex = uint16_t((CycleIndex + 1) % kCycleEntries);
                // Turning before stepping keeps the offset within 0 to 19, so a 20-row glyph stays
                // inside the 40 lines.
                if (BounceOffset == kLowestBounce) {
                    BounceStep = 1;
                } else if (BounceOffset == kDeepestBounce) {
                    BounceStep = -1;
                }
                BounceOffset = uint16_t(BounceOffset + BounceStep);
            }
            FramePhase = uint16_t((FramePhase + 1) % 2);
        }
    }
}
