// effects_flip_test.cpp -- the flipped-font exit effect
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/video_services.h"
#include "effects/flipped_font.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "pc/memory.h"
#include "pc/virtual/host_memory.h"
#include "show/loaders.h"
#include "show_fixture.h"

namespace {

TEST(ShowFlippedScreen, ShowsTheSavedScreenUpsideDownThenTheRomSetAgain) {
    std::vector<uint8_t> rom, during, after, page_during, page_after, saved_page;
    // A negative during_ns means that no sample has been taken yet. The hook tests it so that
    // later retraces do not overwrite the first sample.
    int64_t during_ns = -1, start_ns = 0, end_ns = 0;
    pc::MachineState state{};
    bool watching = false;
    show_test::RetraceHook hook([&](uint64_t) {
        // Halfway through the five seconds.
        if (!watching || during_ns >= 0 || pc::NowNs() - start_ns < 2'500'000'000LL) return;
        during_ns = pc::NowNs();
        during.assign(pc::CharacterBlock0().begin(), pc::CharacterBlock0().end());
        page_during.assign(pc::TextPage().begin(), pc::TextPage().end());
    });
    static uint8_t odd_font[4096];
    // A pattern unlike the ROM set, so that the ROM set found at the end must have been put back
    // by the effect.
    std::memset(odd_font, 0xAA, sizeof odd_font);
    std::memset(GlyphTable, 0x11, sizeof GlyphTable);

    show_test::RunOn(show_test::Card("vbe"), [&] {
        const uint8_t* p = pc::ReadPtr(GetRomFont(), 4096);
        rom.assign(p, p + 4096);
        pc::ClrScr();
        pc::Write("Upside down");
        // The page is copied here, before SaveTextScreen, and cleared afterwards. The text seen
        // during the effect can then only come from the saved screen.
        saved_page.assign(pc::TextPage().begin(), pc::TextPage().end());
        SaveTextScreen();
        pc::ClrScr();
        LoadUserFont(pc::ProgramAddress(odd_font, sizeof odd_font));   // some other set in force

        watching = true;
        start_ns = pc::NowNs();
        ShowFlippedScreen();
        end_ns = pc::NowNs();
        after.assign(pc::CharacterBlock0().begin(), pc::CharacterBlock0().end());
        page_after.assign(pc::TextPage().begin(), pc::TextPage().end());
        state = pc::State();
    }, &hook);

    ASSERT_EQ(rom.size(), 4096u);
    // Character memory keeps 32 bytes for each character, of which an 8 by 16 font uses the first
    // 16. The ROM font is packed at 16 bytes each.
    ASSERT_EQ(during.size(), 256u * 32);
    for (int c = 0; c < 256; ++c) {
        for (int r = 0; r < 16; ++r) {
            // Row r shows ROM row 15 - r. For character 65, row 0 is byte 2080 of the block and
            // must equal byte 1055 of the ROM font.
            ASSERT_EQ(during[c * 32 + r], rom[c * 16 + 15 - r]) << "character " << c << " row " << r;
            ASSERT_EQ(after[c * 32 + r], rom[c * 16 + r]) << "character " << c << " row " << r;
        }
    }
    EXPECT_EQ(page_during, saved_page);
    EXPECT_EQ(page_after, saved_page);
    EXPECT_TRUE(state.rom_font_in_block0);
    EXPECT_EQ(state.cursor_row, 0);
    // The cursor is back behind the 11 characters of "Upside down", although the screen was
    // cleared after the save.
    EXPECT_EQ(state.cursor_column, 11);
    EXPECT_GE(end_ns - start_ns, 5'000'000'000LL);
    // The glyph table's storage ends up holding the ROM set; its tail is untouched.
    EXPECT_EQ(std::vector<uint8_t>(FontBuffer, FontBuffer + 4096), rom);
    EXPECT_EQ(GlyphTable[4096], 0x11);
}

}  // namespace
