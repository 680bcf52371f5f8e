// pc_console_test.cpp -- console output on the text page, and a run replayed exactly
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "pc/memory.h"
#include "pc_fixture.h"

namespace {

using pc_test::Config;
using pc_test::Int10;
using pc_test::RunFresh;

// Row r of the text page as characters, and its attributes.
std::string Row(int r) {
    // Each cell of the page is two bytes, the character and then its attribute, so stepping by two
    // picks the characters alone: row 2, column 3 is read at (2 * 80 + 3) * 2 = 326.
    const auto page = pc::TextPage();
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(page[size_t((r * 80 + c) * 2)]);
    return s;
}

std::string Padded(std::string s) {
    // Rows are compared at their full 80 columns, so leftovers to the right of the text fail too;
    // a string longer than 80 would be cut here.
    s.resize(80, ' ');
    return s;
}

TEST(Console, ClrScrBlanksInAttribute07AndHomesTheCursor) {
    std::vector<uint8_t> page;
    pc::MachineState state;
    RunFresh([&] {
        // 4000 bytes are 80 * 25 cells of two bytes. 0x4F is neither a blank nor attribute 07h, so
        // a cell that was not cleared shows in both checks.
        for (uint16_t i = 0; i < 4000; ++i) pc::PokeByte(pc::FarPtr{0xB800, i}, 0x4F);
        // The cursor goes to row 10h, column 20h first, so that finding it at 0, 0 later proves it
        // was moved.
        Int10(0x0200, 0, 0, 0x1020);
        pc::ClrScr();
        state = pc::State();
        const auto p = pc::TextPage();
        page.assign(p.begin(), p.end());
    });
    for (size_t i = 0; i < page.size(); i += 2) {
        ASSERT_EQ(page[i], ' ');
        ASSERT_EQ(page[i + 1], 0x07);
    }
    EXPECT_EQ(state.cursor_row, 0);
    EXPECT_EQ(state.cursor_column, 0);
}

TEST(Console, WritesAtTheCursorAndLineEndsMoveIt) {
    pc::MachineState state;
    RunFresh([&] {
        pc::ClrScr();
        pc::WriteLn();
        pc::WriteLn("NO VESA-BIOS available");
        pc::Write("Granularity: ");
        pc::Write("4");
        state = pc::State();
    });
    EXPECT_EQ(Row(0), Padded(""));
    EXPECT_EQ(Row(1), Padded("NO VESA-BIOS available"));
    EXPECT_EQ(Row(2), Padded("Granularity: 4"));
    EXPECT_EQ(state.cursor_row, 2);
    // "Granularity: " is 13 characters and "4" one more, which leaves the cursor in column 14.
    EXPECT_EQ(state.cursor_column, 14);
}

TEST(Console, LongLinesWrapAndTheBottomScrolls) {
    pc::MachineState state;
    RunFresh([&] {
        pc::ClrScr();
        for (int i = 0; i < 25; ++i) pc::WriteLn("line " + std::to_string(i));
        pc::Write(std::string(80, 'x') + "y");
        state = pc::State();
    });
    EXPECT_EQ(Row(0), Padded("line 2"));
    EXPECT_EQ(Row(22), Padded("line 24"));
    EXPECT_EQ(Row(23), std::string(80, 'x'));
    EXPECT_EQ(Row(24), Padded("y"));
    EXPECT_EQ(state.cursor_row, 24);
    EXPECT_EQ(state.cursor_column, 1);
}

// The same program twice on a fresh machine: the same frames at the same times.
TEST(Determinism, TheSameRunGivesTheSameFramesAndTimes) {
    struct Recorder : pc::FrameSink {
        std::vector<std::pair<int64_t, uint64_t>> frames;
        void OnRetrace(uint64_t, int64_t time_ns) override {
            pc::Frame f;
            pc::RenderFrame(f);
            frames.push_back({time_ns, pc_test::Hash(f)});
        }
    };
    auto program = [] {
        pc::ClrScr();
        pc::Write("hello");
        Int10(0x4F02, 0x0101);
        for (int frame = 0; frame < 40; ++frame) {
            pc_test::WaitRetrace();
            pc_test::SetDac(uint8_t(frame), uint8_t(frame), 63, uint8_t(63 - frame));
            for (uint16_t x = 0; x < 640; ++x) pc::PokeByte(pc::FarPtr{0xA000, uint16_t(frame * 640 + x)}, uint8_t(frame));
            while (pc::KeyPressed()) (void)pc::ReadKey();
        }
        (void)pc::GetMem(1000, "x");
        Int10(0x0003);
        pc::Write("bye");
        pc::Delay(100);
    };
    auto run = [&] {
        Recorder recorder;
        pc::MachineConfig config = Config();
        pc::PowerOn(config);
        pc::ScheduleKey(200'000'000, pc::Keystroke{'a', 0x1E});
        pc::AddFrameSink(&recorder);
        pc_test::RunBody(program);
        pc::RemoveFrameSink(&recorder);
        return std::make_pair(recorder.frames, pc::NowNs());
    };
    const auto first = run();
    const auto second = run();
    // Two empty recordings would also be equal, so the run must first prove that it recorded more
    // than the 40 retraces the loop waits for.
    ASSERT_GT(first.first.size(), 40u);
    EXPECT_EQ(first.first, second.first);
    EXPECT_EQ(first.second, second.second);
}

}  // namespace
