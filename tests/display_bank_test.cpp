// display_bank_test.cpp -- the bank-switched pixel output
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/bank.h"
#include "display/vesa.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "show_fixture.h"

namespace {

using show_test::Card;
using show_test::Int10Calls;
using show_test::RunOn;

struct WindowMove {
    uint8_t window;     // BL
    uint16_t position;  // DX
};

// What one PutPixel did: the window moves it asked for, the byte it reached.
struct PixelResult {
    std::vector<WindowMove> moves;
    uint8_t stored = 0;
    uint16_t bank = 0;
};

std::vector<WindowMove> Moves(const std::vector<pc::TraceEvent>& trace) {
    std::vector<WindowMove> moves;
    for (const pc::Regs& r : Int10Calls(trace)) {
        EXPECT_EQ(r.ax, 0x4F05);
        EXPECT_EQ(r.bh(), 0x00);
        moves.push_back({r.bl(), r.dx});
    }
    return moves;
}

// One pixel on a freshly started display with the card's own bank routine.
PixelResult PutOnePixel(const std::string& card, uint16_t x, uint16_t y, uint8_t colour) {
    PixelResult result;
    const int exit_code = RunOn(Card(card), [&] {
        DisplayInit();
        if (!DetectVesa()) pc::Halt(1);
        SetVesaMode(1);
        pc::StartTrace();
        PutPixel(x, y, colour);
        result.moves = Moves(pc::TakeTrace());
        result.bank = CurrentBank;
        result.stored = pc::DisplayMemory()[uint32_t(x) + uint32_t(y) * 640];
    });
    EXPECT_EQ(exit_code, 0);
    return result;
}

TEST(PutPixel, MapsEachBankAndStoresAtItsPlace) {
    struct Case {
        uint16_t x, y;
        uint16_t bank;
    };
    // The split lines of 64 KB banks at 640 bytes per line, and the edges.
    const std::vector<Case> cases = {
        {0, 0, 0},     {255, 102, 0}, {256, 102, 1}, {511, 204, 1}, {512, 204, 2},
        {127, 307, 2}, {128, 307, 3}, {383, 409, 3}, {384, 409, 4}, {0, 419, 4},
        {639, 479, 4},
    };
    for (const char* card : {"vbe", "vbe128"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(card) + " (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
            const PixelResult r = PutOnePixel(card, c.x, c.y, 0x5A);
            const uint16_t position = std::string(card) == "vbe128" ? uint16_t(c.bank >> 1) : c.bank;
            EXPECT_EQ(r.bank, c.bank);
            ASSERT_EQ(r.moves.size(), 2u);   // the first pixel maps its bank, even bank 0
            EXPECT_EQ(r.moves[0].window, 1);  // window B first
            EXPECT_EQ(r.moves[1].window, 0);
            EXPECT_EQ(r.moves[0].position, position);
            EXPECT_EQ(r.moves[1].position, position);
            EXPECT_EQ(r.stored, 0x5A);
        }
    }
}

TEST(PutPixel, MovesTheWindowOnlyWhenTheBankChanges) {
    std::vector<WindowMove> moves;
    std::vector<uint8_t> bytes;
    RunOn(Card("vbe"), [&] {
        DisplayInit();
        DetectVesa();
        SetVesaMode(1);
        pc::StartTrace();
        PutPixel(10, 10, 1);      // bank 0: mapped
        PutPixel(255, 102, 2);    // still bank 0
        PutPixel(256, 102, 3);    // bank 1
        PutPixel(640, 0, 4);      // bank 0 again: the same byte as (0, 1)
        PutPixel(0, 1, 5);
        moves = Moves(pc::TakeTrace());
        const auto memory = pc::DisplayMemory();
        bytes = {memory[10 + 6400], memory[65535], memory[65536], memory[640]};
    });
    ASSERT_EQ(moves.size(), 6u);
    EXPECT_EQ(moves[1].position, 0);
    EXPECT_EQ(moves[3].position, 1);
    EXPECT_EQ(moves[5].position, 0);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 5}));
}

TEST(PutPixel, WithoutABankRoutineKeepsTheBankButMovesNothing) {
    std::vector<WindowMove> moves;
    uint16_t bank = 0;
    RunOn(Card("vbe"), [&] {
        DisplayInit();
        SetVesaMode(1);
        pc::StartTrace();
        PutPixel(0, 479, 9);
        moves = Moves(pc::TakeTrace());
        bank = CurrentBank;
    });
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(bank, 4);
}

// The whole picture from top to bottom, as the decoder draws it: five window
// moves, and every pixel at its place on both window granularities.
TEST(PutPixel, DrawsTheSamePictureThroughA64KAndA128KWindow) {
    for (const char* card : {"vbe", "vbe128"}) {
        SCOPED_TRACE(card);
        size_t calls = 0;
        std::vector<uint8_t> shown;
        RunOn(Card(card), [&] {
            DisplayInit();
            DetectVesa();
            SetVesaMode(1);
            pc::StartTrace();
            for (uint16_t y = 0; y < 480; ++y) {
                for (uint16_t x = 0; x < 640; ++x) PutPixel(x, y, show_test::PicturePixel(x, y));
            }
            calls = Int10Calls(pc::TakeTrace()).size();
            const auto memory = pc::DisplayMemory();
            shown.assign(memory.begin(), memory.begin() + 640 * 480);
        });
        EXPECT_EQ(calls, 10u);
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                ASSERT_EQ(shown[size_t(y) * 640 + x], show_test::PicturePixel(x, y)) << x << "," << y;
            }
        }
    }
}

}  // namespace
