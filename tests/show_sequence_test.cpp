// show_sequence_test.cpp -- the whole show on the virtual PC, one run per path
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "show/resource_base.h"
#include "show/run_show.h"
#include "show_fixture.h"

namespace {

using show_test::PicturePixel;
using show_test::RunOn;
using show_test::TextRow;
using pc::VideoMode;

// Runs the whole show on the virtual PC and checks how it ends: exit code, video mode, text page
// and printed report. The path is chosen by the card, the heap size, the arguments, the scheduled
// keys and the program file on the fixture's drive. What is visible only while the show runs is
// copied out by a retrace hook, because the display memory has changed by the time the program
// returns. The machine is global state: a run powers it on first, then adds hooks and keys, and
// the results are read after the program ends.
constexpr int64_t kSecondNs = 1'000'000'000LL;
// The fields are the character, the scan code and a flag that is set only for Ctrl-Break in these
// tests.
constexpr pc::Keystroke kEsc{27, 0x01, false};
constexpr pc::Keystroke kSpace{' ', 0x39, false};

// The prompt the show is started from, so that "untouched" can be seen.
void TypeThePrompt() { pc::Write("C:\\SHOW>velmora"); }

class ShowSequence : public testing::Test {
protected:
    // The framework builds a new fixture object for each test, so a test may delete or replace
    // this file without touching the others; between cases of one test the change stays.
    void SetUp() override { drive_.Write("velmora.EXE", show_test::TypicalBlock().File()); }
    // A card with the fixture's folder as the drive.
    pc::MachineConfig Card(const std::string& name) const { return drive_.Config(show_test::Card(name)); }
    // The configurations carry only the folder's path, so the drive has to outlive every run made
    // with them; as a member it lasts for the whole test.
    show_test::TempDrive drive_;
};

TEST_F(ShowSequence, OnlyAnExactHOrSlashHEndsAtOnce) {
    struct Case {
        std::vector<std::string> args;
        bool ends_at_once;
    };
    // Only the first argument counts, and its case matters: H and /h end the show whatever
    // follows, while h, /H and an H in second place let it run.
    const std::vector<Case> cases = {
        {{"H"}, true},     {{"/h"}, true},  {{"H", "more"}, true}, {{"/h", "H"}, true},
        {{"h"}, false},    {{"/H"}, false}, {{"/hx"}, false},      {{"HH"}, false},
        {{}, false},       {{"x", "H"}, false},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const auto& a : c.args) name += "[" + a + "]";
        SCOPED_TRACE(name);
        pc::MachineConfig config = Card("novbe");   // a show that runs ends quickly
        config.args = c.args;
        std::vector<uint8_t> page_before;
        size_t int10_calls = 0;
        const int exit_code = RunOn(config, [&] {
            TypeThePrompt();
            // Taken inside the program, after the prompt is written and before the trace starts,
            // so that neither the comparison nor the count of INT 10h calls includes the prompt
            // itself.
            page_before.assign(pc::TextPage().begin(), pc::TextPage().end());
            pc::StartTrace();
            RunShow();
        }, nullptr, pc_test::Ending::ProgramMayEnd);
        for (const auto& e : pc::TakeTrace()) int10_calls += e.kind == pc::TraceEvent::Kind::Int10;
        EXPECT_EQ(exit_code, 0);
        const std::vector<uint8_t> page_after(pc::TextPage().begin(), pc::TextPage().end());
        if (c.ends_at_once) {
            EXPECT_EQ(page_after, page_before);
            EXPECT_EQ(int10_calls, 0u);
        } else {
            // The prompt was on this row, so an empty row shows that the screen was cleared.
            EXPECT_EQ(TextRow(0), "");
            EXPECT_EQ(TextRow(1), "NO VESA-BIOS available");
        }
    }
}

TEST_F(ShowSequence, WithoutVesaClearsTheScreenAndSaysSo) {
    const int exit_code = RunOn(Card("novbe"), [] {
        TypeThePrompt();
        RunShow();
    }, nullptr, pc_test::Ending::ProgramMayEnd);
    EXPECT_EQ(exit_code, 0);
    const pc::MachineState state = pc::State();
    EXPECT_EQ(state.mode, VideoMode::Text3);
    EXPECT_EQ(TextRow(0), "");
    EXPECT_EQ(TextRow(1), "NO VESA-BIOS available");
    for (int row = 2; row < 25; ++row) EXPECT_EQ(TextRow(row), "") << row;
    // The message on row 1 is followed by a line end, which leaves the cursor at the start of row
    // 2.
    EXPECT_EQ(state.cursor_row, 2);
    EXPECT_EQ(state.cursor_column, 0);
}

// The early ends after the mode switch: nothing visible, the code of the failure.
TEST_F(ShowSequence, EarlyEndsLeaveTheGraphicsModeBlank) {
    struct Case {
        const char* name;
        bool file_present;
        uint32_t heap_bytes;
        bool esc_typed_ahead;
        int exit_code;
    };
    // The heap of 550000 bytes is enough to get past the decoder, 100000 is not. Esc and the lack
    // of heap share exit code 1 and print nothing; only the missing file ends with a run-time
    // error and a report.
    const std::vector<Case> cases = {
        {"program file missing", false, 550000, false, 2},
        {"Esc while the picture is decoded", true, 550000, true, 1},
        {"too little heap for the decoder", true, 100000, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.file_present) std::filesystem::remove(drive_.Dir() / "velmora.EXE");
        pc::MachineConfig config = Card("vbe");
        config.heap_bytes = c.heap_bytes;
        // RunOn is not used here because the key has to be scheduled between power-on and the
        // start of the program.
        pc::PowerOn(config);
        if (c.esc_typed_ahead) pc::ScheduleKey(0, kEsc);
        testing::internal::CaptureStdout();
        const int exit_code = pc::RunProgram([] { RunShow(); });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(exit_code, c.exit_code);
        const pc::MachineState state = pc::State();
        EXPECT_EQ(state.mode, VideoMode::Vbe101);
        // The mode has been switched but the screen not yet turned on, so the user sees none of
        // these failures as a half-drawn picture.
        EXPECT_FALSE(state.screen_on);
        if (c.exit_code == 2) {
            EXPECT_NE(out.find("Runtime error 2 at LoadGlyphTable"), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "");
        }
        // The later cases use the same drive and need the file back.
        if (!c.file_present) drive_.Write("velmora.EXE", show_test::TypicalBlock().File());
    }
}

TEST_F(ShowSequence, HeapWithoutRoomForTheSecondStripEndsWith203) {
    bool squeezed = false;
    show_test::RetraceHook hook([&](uint64_t) {
        // Once the fade-in has begun the decoder's buffers are free again:
        // leave room for one strip only.
        if (squeezed || !pc::State().screen_on || pc::State().mode != VideoMode::Vbe101) return;
        // The hook is called again at later retraces; the flag makes the squeeze happen once.
        squeezed = true;
        // The order makes the hole: reserve 25600 bytes, use up the rest of the heap, then free
        // the reserved block. Freed last, it is the one piece left that can hold a strip, and the
        // next request for one fails with 203.
        const pc::FarPtr room = pc::GetMem(25600, "test");
        while (pc::MaxAvail() >= 16) pc::GetMem(uint16_t(std::min<uint32_t>(pc::MaxAvail(), 65000)), "test");
        pc::FreeMem(room, 25600);
    });
    testing::internal::CaptureStdout();
    const int exit_code = RunOn(Card("vbe"), [] { RunShow(); }, &hook);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(squeezed);
    EXPECT_EQ(exit_code, 203);
    EXPECT_EQ(out.rfind("Runtime error 203 at ", 0), 0u) << out;
    const pc::MachineState state = pc::State();
    EXPECT_EQ(state.mode, VideoMode::Vbe101);
    EXPECT_TRUE(state.screen_on);
    // The faded-in picture stays on the screen.
    const auto dac = pc::DacRegisters();
    for (int i = 0; i < 256; ++i) {
        uint8_t r, g, b;
        show_test::PictureColour(i, r, g, b);
        // The DAC holds 6 bits per component, so the 8-bit values of the GIF lose their two lowest
        // bits: entry 100 has blue 700 & 255 = 188, stored as 47. All 256 entries can be checked,
        // as the ticker has not begun to change any.
        EXPECT_EQ(dac[3 * i], r >> 2) << i;
        EXPECT_EQ(dac[3 * i + 2], b >> 2) << i;
    }
}

TEST_F(ShowSequence, RunsToTheEndAndLeavesTheSavedScreen) {
    std::vector<uint8_t> during;
    std::vector<uint8_t> dac_during;
    show_test::RetraceHook hook([&](uint64_t) {
        // Takes a single snapshot, at the first retrace from 14 seconds on. That is inside the
        // ticker, which the key scheduled for 16 seconds ends.
        if (!during.empty() || pc::NowNs() < 14 * kSecondNs) return;
        const auto memory = pc::DisplayMemory();
        during.assign(memory.begin(), memory.begin() + 640 * 480);
        dac_during.assign(pc::DacRegisters().begin(), pc::DacRegisters().end());
    });
    pc::PowerOn(Card("vbe"));
    pc::AddFrameSink(&hook);
    pc::ScheduleKey(16 * kSecondNs, kSpace);
    const int exit_code = pc::RunProgram([] {
        TypeThePrompt();
        RunShow();
    });
    // The machine holds a plain pointer to a hook on this stack frame, so it must be removed
    // before the test returns. RunOn does this itself; here it has to be done by hand.
    pc::RemoveFrameSink(&hook);

    EXPECT_EQ(exit_code, 0);
    const pc::MachineState state = pc::State();
    EXPECT_EQ(state.mode, VideoMode::Text3);
    EXPECT_TRUE(state.screen_on);
    EXPECT_TRUE(state.rom_font_in_block0);
    EXPECT_EQ(state.cursor_row, 0);
    EXPECT_EQ(state.cursor_column, 0);
    EXPECT_EQ(state.cursor_shape, 0x0607);
    const auto page = pc::TextPage();
    // A cell is two bytes, the character and then its attribute. Every cell must be a blank in
    // light grey on black, so the prompt written before the show does not come back.
    for (size_t i = 0; i < page.size(); i += 2) {
        ASSERT_EQ(page[i], ' ') << i / 2;
        ASSERT_EQ(page[i + 1], 0x07) << i / 2;
    }
    // The ticker notices the key without taking it from the buffer, so it is still there for
    // whatever runs next.
    EXPECT_EQ(pc::KeysWaiting(), 1u);   // the key that ended the ticker

    // During the ticker: the picture with its colours, the message in the band.
    ASSERT_EQ(during.size(), 640u * 480);
    int ink = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const uint8_t v = during[size_t(y) * 640 + x];
            // The picture's pixels stay below 250, so a 255 can only be the ticker's ink. It is
            // accepted only in rows 419 to 457 and columns 16 to 622; everywhere else, and between
            // the letters, the picture must be intact: pixel (100, 50) is 550 % 250 = 50.
            if (y >= 419 && y < 458 && x >= 16 && x < 623 && v == 255) {
                ++ink;
            } else {
                ASSERT_EQ(v, PicturePixel(x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_GT(ink, 100);
    // Stops before entry 255, the ticker's ink, whose colour need not be the picture's.
    for (int i = 0; i < 255; ++i) {
        uint8_t r, g, b;
        show_test::PictureColour(i, r, g, b);
        ASSERT_EQ(dac_during[3 * i + 1], g >> 2) << i;
    }
}

// Keys at the console: Ctrl-Break is disarmed, a Ctrl-C waiting at a DOS call ends the program.
TEST_F(ShowSequence, ConsoleBreakKeys) {
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, pc::Keystroke>> keys;
        int exit_code;
        VideoMode mode;
    };
    // The space at 16 seconds ends the ticker as in a normal run, so exit code 0 and text mode
    // show that Ctrl-Break had no effect. Ctrl-C ends the program with 255 and leaves it in the
    // graphics mode.
    const std::vector<Case> cases = {
        {"Ctrl-Break during the ticker", {{12 * kSecondNs, {0, 0, true}}, {16 * kSecondNs, kSpace}}, 0,
         VideoMode::Text3},
        {"Ctrl-Break typed ahead", {{0, {0, 0, true}}, {16 * kSecondNs, kSpace}}, 0, VideoMode::Text3},
        {"Ctrl-C typed ahead", {{0, {3, 0x2E, false}}}, 255, VideoMode::Vbe101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::PowerOn(Card("vbe"));
        for (const auto& [time_ns, key] : c.keys) pc::ScheduleKey(time_ns, key);
        EXPECT_EQ(pc::RunProgram([] { RunShow(); }), c.exit_code);
        EXPECT_EQ(pc::State().mode, c.mode);
    }
}

// A 128 KB window reaches the odd banks from its upper half: the decoded
// picture is the same as through a 64 KB window.
TEST_F(ShowSequence, PictureIsTheSameOnEveryWindowGranularity) {
    for (const char* card : {"vbe", "vbe128"}) {
        SCOPED_TRACE(card);
        std::vector<uint8_t> shown;
        show_test::RetraceHook hook([&](uint64_t) {
            // Copies the memory at the first retrace with the screen on. The picture is decoded
            // while the screen is off and the ticker has not drawn yet, so all pixels can be
            // compared without leaving out the band.
            if (!shown.empty() || !pc::State().screen_on || pc::State().mode != VideoMode::Vbe101) return;
            const auto memory = pc::DisplayMemory();
            shown.assign(memory.begin(), memory.begin() + 640 * 480);
        });
        pc::MachineConfig config = Card(card);
        // No key is scheduled to end the ticker, so the run is limited by time, and its exit code
        // is not checked.
        config.until_ns = 12 * kSecondNs;
        RunOn(config, [] { RunShow(); }, &hook);
        ASSERT_EQ(shown.size(), 640u * 480);
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) ASSERT_EQ(shown[size_t(y) * 640 + x], PicturePixel(x, y)) << x << "," << y;
        }
    }
}

// A front end whose program file is not this executable (the browser page)
// sets the base it read from the show file's mark; the show reads its block there.
TEST_F(ShowSequence, ReadsItsBlockAtTheBaseAFrontEndSets) {
    constexpr uint32_t kMovedBase = 30001;
    drive_.Write("velmora.EXE", show_test::TypicalBlock().File(kMovedBase));
    // The same moved file is run with and without the base set. The second run must not show the
    // picture, which proves that the first one owes it to SetResourceBase.
    for (const bool set : {true, false}) {
        SCOPED_TRACE(set ? "base set" : "base left as built");
        SetResourceBase(set ? kMovedBase : kDefaultResourceBase);
        std::vector<uint8_t> shown;
        show_test::RetraceHook hook([&](uint64_t) {
            if (!shown.empty() || !pc::State().screen_on || pc::State().mode != VideoMode::Vbe101) return;
            const auto memory = pc::DisplayMemory();
            shown.assign(memory.begin(), memory.begin() + 640 * 480);
        });
        pc::MachineConfig config = Card("vbe");
        config.until_ns = 12 * kSecondNs;
        RunOn(config, [] { RunShow(); }, &hook);
        // The base is shared by the whole process and would otherwise stay moved for the tests
        // that follow.
        SetResourceBase(kDefaultResourceBase);
        // Gathered into a flag rather than asserted pixel by pixel, because a mismatch is the
        // expected result of the second run. An empty snapshot counts as no picture, and the loops
        // are then skipped.
        bool picture = shown.size() == 640u * 480;
        for (int y = 0; picture && y < 480; ++y) {
            for (int x = 0; picture && x < 640; ++x) picture = shown[size_t(y) * 640 + x] == PicturePixel(x, y);
        }
        EXPECT_EQ(picture, set);
    }
}

}  // namespace
