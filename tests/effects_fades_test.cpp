// effects_fades_test.cpp -- fade-in and fade-out over every component value
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "display/vesa.h"
#include "display/video_services.h"
#include "effects/fades.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "picture/picture.h"
#include "show_fixture.h"

namespace {

using Kind = pc::TraceEvent::Kind;

// A trace cut into what the fades do: retrace waits and DAC entries.
struct Step {
    // The kind of step decides which fields carry data; the others keep their zeros.
    enum { Retrace, Dac, Refresh } what;
    uint8_t index = 0, red = 0, green = 0, blue = 0;   // Dac
    uint8_t al = 0;                                      // Refresh
};

// Reduces the raw port trace to steps. Bit 3 of port 3DAh is set during vertical retrace, and only
// a change from clear to set counts, however often the port is polled: the reads 08h, 00h, 00h,
// 08h, 08h give one Retrace.
std::vector<Step> Steps(const std::vector<pc::TraceEvent>& trace) {
    std::vector<Step> steps;
    // Starting as if inside a retrace means that a trace which opens in the middle of one does not
    // count it. The bit has to be seen clear first.
    bool was_in_retrace = true;
    for (size_t i = 0; i < trace.size(); ++i) {
        const pc::TraceEvent& e = trace[i];
        if (e.kind == Kind::PortIn && e.port == 0x3DA) {
            const bool in_retrace = e.value & 0x08;
            if (in_retrace && !was_in_retrace) steps.push_back({Step::Retrace});
            was_in_retrace = in_retrace;
        } else if (e.kind == Kind::PortOut && e.port == 0x3C8) {
            EXPECT_LE(i + 3, trace.size() - 1);
            Step s{Step::Dac, e.value};
            s.red = trace[i + 1].value;
            s.green = trace[i + 2].value;
            s.blue = trace[i + 3].value;
            for (int k = 1; k <= 3; ++k) EXPECT_EQ(trace[i + k].port, 0x3C9);
            steps.push_back(s);
            // Skips the three data writes that belong to this index. With the index write at event
            // 10, the data are events 11 to 13, and the loop goes on at 14.
            i += 3;
        } else if (e.kind == Kind::Int10) {
            EXPECT_EQ(e.regs.ah(), 0x12);
            EXPECT_EQ(e.regs.bl(), 0x36);
            steps.push_back({Step::Refresh, 0, 0, 0, 0, e.regs.al()});
        }
    }
    return steps;
}

// Every 8-bit value in every component, over the 256 entries.
void FillPictureColours() {
    for (int i = 0; i < 512; ++i) {
        // The mask gives entries 256 to 511 the same colours as entries 0 to 255, so the upper
        // half holds real data that FadeOut could wrongly change.
        show_test::PictureColour(i & 0xFF, PictureColours[i].red, PictureColours[i].green,
                                 PictureColours[i].blue);
    }
}

// A DAC component has six bits, so the two low bits of the stored value are dropped: 3 becomes 0,
// 4 becomes 1, and 252 to 255 all become 63.
uint8_t Six(uint8_t eight) { return uint8_t(eight / 4); }

TEST(FadeIn, BlacksTheRestThenGivesOneEntryPerRetrace) {
    FillPictureColours();
    std::vector<pc::TraceEvent> trace;
    std::vector<uint8_t> dac;
    bool screen_on = false;
    show_test::RunOn(show_test::Card("vbe"), [&] {
        SetVesaMode(1);
        SetRefresh(0);
        // A colour other than black, set before the trace starts. The blacking pass must leave
        // this entry out, so its steps below run from 0 to 254.
        SetDacEntry(255, 5, 6, 7);
        pc::StartTrace();
        FadeIn();
        trace = pc::TakeTrace();
        dac.assign(pc::DacRegisters().begin(), pc::DacRegisters().end());
        screen_on = pc::State().screen_on;
    });
    const std::vector<Step> steps = Steps(trace);
    // 255 black entries, one refresh call, then a wait and an entry for each of the 256 colours:
    // 768 steps.
    ASSERT_EQ(steps.size(), 255u + 1 + 2 * 256);
    for (int i = 0; i < 255; ++i) {   // entry 255 keeps its colour until its turn
        ASSERT_EQ(steps[i].what, Step::Dac);
        EXPECT_EQ(steps[i].index, i);
        // The components are unsigned, so a sum of zero means that all three are zero.
        EXPECT_EQ(steps[i].red + steps[i].green + steps[i].blue, 0);
    }
    ASSERT_EQ(steps[255].what, Step::Refresh);
    // AL = 00h turns the refresh on. It follows the blacking pass and precedes the first wait, so
    // the picture does not flash up in old colours.
    EXPECT_EQ(steps[255].al, 0x00);
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        // The pairs start at step 256, after the blacking pass and the refresh call. Colour 10 has
        // its wait at step 276 and its DAC entry at step 277.
        const Step& wait = steps[256 + 2 * i];
        const Step& set = steps[257 + 2 * i];
        EXPECT_EQ(wait.what, Step::Retrace);
        ASSERT_EQ(set.what, Step::Dac);
        EXPECT_EQ(set.index, i);
        EXPECT_EQ(set.red, Six(PictureColours[i].red));
        EXPECT_EQ(set.green, Six(PictureColours[i].green));
        EXPECT_EQ(set.blue, Six(PictureColours[i].blue));
    }
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(dac[3 * i], Six(PictureColours[i].red));
        EXPECT_EQ(dac[3 * i + 1], Six(PictureColours[i].green));
        EXPECT_EQ(dac[3 * i + 2], Six(PictureColours[i].blue));
    }
    // The ends of the 8-bit range.
    EXPECT_EQ(dac[3 * 3], 0);       // red 3
    EXPECT_EQ(dac[3 * 252], 63);    // red 252
    EXPECT_EQ(dac[3 * 0 + 1], 63);  // green 255
    EXPECT_TRUE(screen_on);
    // FadeIn reads the colours and leaves them as they are.
    uint8_t r, g, b;
    show_test::PictureColour(200, r, g, b);
    EXPECT_EQ(PictureColours[200].green, g);
}

TEST(FadeOut, DarkensEveryComponentByOnePerStepToBlack) {
    FillPictureColours();
    // FadeOut darkens PictureColours in place, so the expected values must come from a copy made
    // before the run.
    std::vector<RgbTriple> start(PictureColours, PictureColours + 512);
    std::vector<pc::TraceEvent> trace;
    std::vector<uint8_t> dac;
    int64_t elapsed_ns = 0;
    show_test::RunOn(show_test::Card("vbe"), [&] {
        SetVesaMode(1);
        pc::StartTrace();
        const int64_t t0 = pc::NowNs();
        FadeOut();
        elapsed_ns = pc::NowNs() - t0;
        trace = pc::TakeTrace();
        dac.assign(pc::DacRegisters().begin(), pc::DacRegisters().end());
    });
    const std::vector<Step> steps = Steps(trace);
    // Each of the 64 steps is one retrace wait and 256 DAC entries, 257 in all.
    ASSERT_EQ(steps.size(), 64u * 257);
    for (int s = 1; s <= 64; ++s) {
        SCOPED_TRACE("step " + std::to_string(s));
        const size_t first = size_t(s - 1) * 257;
        ASSERT_EQ(steps[first].what, Step::Retrace);
        for (int i = 0; i < 256; ++i) {
            const Step& set = steps[first + 1 + i];
            ASSERT_EQ(set.what, Step::Dac);
            ASSERT_EQ(set.index, i);
            // Step 1 still shows the full colour and each later step takes off one more. A
            // component of 200 is 50 in step 1, 49 in step 2 and 0 from step 51 on. Step 64 has
            // taken off 63, enough for the brightest value.
            const auto faded = [s](uint8_t eight) { return uint8_t(std::max(0, eight / 4 - (s - 1))); };
            ASSERT_EQ(set.red, faded(start[i].red)) << i;
            ASSERT_EQ(set.green, faded(start[i].green)) << i;
            ASSERT_EQ(set.blue, faded(start[i].blue)) << i;
        }
    }
    EXPECT_EQ(dac, std::vector<uint8_t>(768, 0));
    for (int i = 0; i < 256; ++i) {
        // The stored colours end up black as well as the DAC, so a fade-in after this would show
        // nothing until new colours are loaded.
        EXPECT_EQ(PictureColours[i].red + PictureColours[i].green + PictureColours[i].blue, 0) << i;
    }
    for (int i = 256; i < 512; ++i) {   // never read, never changed
        EXPECT_EQ(PictureColours[i].red, start[i].red) << i;
        EXPECT_EQ(PictureColours[i].blue, start[i].blue) << i;
    }
    EXPECT_GE(elapsed_ns, 64 * 35'000'000LL);   // a 35 ms pause after every step
}

}  // namespace
