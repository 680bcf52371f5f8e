// display_services_test.cpp -- retrace wait, DAC, refresh, text screen, character sets
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/bank.h"
#include "display/vesa.h"
#include "display/video_services.h"
#include "pc/bios.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "pc/memory.h"
#include "pc/virtual/host_memory.h"
#include "show_fixture.h"

namespace {

using show_test::Card;
using show_test::Int10Calls;
using show_test::RunOn;
using Kind = pc::TraceEvent::Kind;

TEST(SetDacEntry, IsExactlyFourPortWrites) {
    std::vector<pc::TraceEvent> trace;
    std::vector<uint8_t> entry;
    RunOn(Card("vbe"), [&] {
        SetVesaMode(1);
        pc::StartTrace();
        SetDacEntry(255, 63, 0, 0);
        trace = pc::TakeTrace();
        const auto dac = pc::DacRegisters();
        // Each entry takes three bytes, so entry 255 starts at 3 * 255 = 765 and fills the last
        // three of the 768.
        entry.assign(dac.begin() + 765, dac.end());
    });
    ASSERT_EQ(trace.size(), 4u);
    // The index goes to port 3C8h once, then red, green and blue follow through 3C9h in that
    // order. The DAC tells them apart by order alone.
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {
        {0x3C8, 0xFF}, {0x3C9, 63}, {0x3C9, 0}, {0x3C9, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(trace[i].kind, Kind::PortOut);
        EXPECT_EQ(trace[i].port, expected[i].first);
        EXPECT_EQ(trace[i].value, expected[i].second);
    }
    EXPECT_EQ(entry, (std::vector<uint8_t>{63, 0, 0}));
}

TEST(SetRefresh, AnyNonZeroSwitchesTheScreenOn) {
    struct Case {
        uint8_t on;
        uint8_t al;
        bool screen_on;
    };
    // AL is the reverse of the argument: 1 switches refresh off and 0 switches it on. The values
    // 2, 80h and FFh make sure that the argument is tested for zero and not passed on or masked to
    // one bit.
    for (const Case& c : {Case{0, 0x01, false}, Case{1, 0x00, true}, Case{2, 0x00, true},
                          Case{0x80, 0x00, true}, Case{0xFF, 0x00, true}}) {
        SCOPED_TRACE(int(c.on));
        std::vector<pc::Regs> calls;
        // Starts as the opposite of the expected value, so the check fails if the run never gets
        // as far as reading the state.
        bool screen_on = !c.screen_on;
        RunOn(Card("vbe"), [&] {
            SetVesaMode(1);
            // Puts the screen off first, so the non-zero cases have something to change. It comes
            // before the trace starts and so is not counted among the calls.
            SetRefresh(0);
            pc::StartTrace();
            SetRefresh(c.on);
            calls = Int10Calls(pc::TakeTrace());
            screen_on = pc::State().screen_on;
        });
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].ah(), 0x12);
        EXPECT_EQ(calls[0].bl(), 0x36);
        EXPECT_EQ(calls[0].al(), c.al);
        EXPECT_EQ(screen_on, c.screen_on);
    }
}

TEST(WaitRetrace, ReturnsAtTheStartOfTheNextRetrace) {
    bool in_retrace = false;
    uint64_t frames_between = 0;
    int64_t time_between = 0;
    RunOn(Card("vbe"), [&] {
        SetVesaMode(1);
        WaitRetrace();
        // Bit 3 of the status port 3DAh is set during vertical retrace.
        in_retrace = (pc::In(0x3DA) & 0x08) != 0;
        const uint64_t frames = pc::FramesShown();
        const int64_t time = pc::NowNs();
        WaitRetrace();   // called during a retrace: that one runs out first
        frames_between = pc::FramesShown() - frames;
        time_between = pc::NowNs() - time;
    });
    EXPECT_TRUE(in_retrace);
    // Starting inside a retrace, the second wait must let it run out and return at the next one:
    // one full frame later, within 1 percent. Returning at once would give no frame at all.
    EXPECT_EQ(frames_between, 1u);
    EXPECT_NEAR(double(time_between), double(show_test::kVbeFrameNs), 0.01 * show_test::kVbeFrameNs);
}

TEST(TextScreen, RestoreGivesBackContentsCursorAndShapeEveryTime) {
    std::vector<uint8_t> saved_page;
    std::vector<std::vector<uint8_t>> pages;
    std::vector<pc::MachineState> states;
    std::vector<pc::Regs> restore_calls;
    RunOn(Card("vbe"), [&] {
        pc::ClrScr();
        pc::Write("Saved screen");
        pc::Regs regs;
        regs.set_ah(0x02);
        regs.dx = 0x0507;   // row 5, column 7
        pc::Int10(regs);
        // Cleared between calls so that no register value from the cursor move reaches the next
        // service.
        regs = pc::Regs{};
        regs.set_ah(0x01);
        regs.cx = 0x0D0E;
        pc::Int10(regs);
        saved_page.assign(pc::TextPage().begin(), pc::TextPage().end());

        SaveTextScreen();
        // The second round shows that restoring does not use up or alter what SaveTextScreen
        // stored. Each round first changes the page and the cursor shape, so leftovers of the
        // previous restore cannot pass for a new one.
        for (int round = 0; round < 2; ++round) {
            pc::ClrScr();
            pc::Write("Something else");
            regs = pc::Regs{};
            regs.set_ah(0x01);
            regs.cx = 0x0607;
            pc::Int10(regs);
            // Only the restore is traced. The calls of the second round replace those of the
            // first, so the checks on call order below look at the last round.
            pc::StartTrace();
            RestoreTextScreen();
            restore_calls = Int10Calls(pc::TakeTrace());
            pages.emplace_back(pc::TextPage().begin(), pc::TextPage().end());
            states.push_back(pc::State());
        }
    });
    EXPECT_EQ(SavedCursorPos, 0x0507);
    EXPECT_EQ(SavedCursorShape, 0x0D0E);
    ASSERT_EQ(pages.size(), 2u);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(pages[round], saved_page);
        EXPECT_EQ(states[round].cursor_row, 5);
        EXPECT_EQ(states[round].cursor_column, 7);
        EXPECT_EQ(states[round].cursor_shape, 0x0D0E);
    }
    // Contents first, then the position of page 0, then the shape.
    ASSERT_EQ(restore_calls.size(), 2u);
    EXPECT_EQ(restore_calls[0].ah(), 0x02);
    EXPECT_EQ(restore_calls[0].bh(), 0x00);
    EXPECT_EQ(restore_calls[0].dx, 0x0507);
    EXPECT_EQ(restore_calls[1].ah(), 0x01);
    EXPECT_EQ(restore_calls[1].cx, 0x0D0E);
}

TEST(CharacterSets, RomFontComesFromTheBiosAndUserFontGoesToBlockZero) {
    pc::FarPtr rom{};
    std::vector<uint8_t> rom_bytes;
    std::vector<pc::Regs> calls;
    std::vector<uint8_t> block0;
    bool rom_in_block0 = true;
    static uint8_t font[4096];
    // As 13 is odd, the values within any 256 consecutive bytes all differ, so a row copied from a
    // neighbouring place shows up.
    for (int i = 0; i < 4096; ++i) font[i] = uint8_t(i * 13 + 1);
    pc::FarPtr table{};
    RunOn(Card("vbe"), [&] {
        pc::StartTrace();
        rom = GetRomFont();
        // If the address cannot be read as 4096 bytes, rom_bytes stays empty and the size check
        // below fails, instead of the test reading through a null pointer.
        if (const uint8_t* p = pc::ReadPtr(rom, 4096)) rom_bytes.assign(p, p + 4096);
        table = pc::ProgramAddress(font, sizeof font);
        LoadUserFont(table);
        calls = Int10Calls(pc::TakeTrace());
        block0.assign(pc::CharacterBlock0().begin(), pc::CharacterBlock0().end());
        rom_in_block0 = pc::State().rom_font_in_block0;
    });
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].ax, 0x1130);
    EXPECT_EQ(calls[0].bh(), 0x06);
    // The font must lie in segments C000h to CFFFh, where the video BIOS has its ROM, and not in
    // the program's own memory.
    EXPECT_EQ(rom.segment & 0xF000, 0xC000);
    ASSERT_EQ(rom_bytes.size(), 4096u);
    // Glyph 'A' starts at 16 * 65 = 1040. One row that is not blank there is enough to tell a real
    // font from zeroed memory.
    EXPECT_NE(std::vector<uint8_t>(rom_bytes.begin() + 16 * 'A', rom_bytes.begin() + 16 * 'A' + 16),
              std::vector<uint8_t>(16, 0));

    // Function 1100h loads a user font: BH is 16 bytes per character, BL block 0, CX 256
    // characters, DX the first character, and ES:BP the table's address.
    EXPECT_EQ(calls[1].ax, 0x1100);
    EXPECT_EQ(calls[1].bh(), 0x10);
    EXPECT_EQ(calls[1].bl(), 0x00);
    EXPECT_EQ(calls[1].cx, 0x0100);
    EXPECT_EQ(calls[1].dx, 0x0000);
    EXPECT_EQ(calls[1].es, table.segment);
    EXPECT_EQ(calls[1].bp, table.offset);
    ASSERT_EQ(block0.size(), 256u * 32);
    for (int c = 0; c < 256; ++c) {
        // The block reserves 32 bytes for each character although the font supplies 16, so row 0
        // of glyph 65 goes from font[1040] to block0[2080]. The other 16 bytes of each slot are
        // not checked.
        for (int r = 0; r < 16; ++r) ASSERT_EQ(block0[c * 32 + r], font[c * 16 + r]) << c << "/" << r;
    }
    EXPECT_FALSE(rom_in_block0);
}

}  // namespace
