// display_vesa_test.cpp -- VESA detection on every card profile, and the mode switches
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/bank.h"
#include "display/vesa.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "pc_fixture.h"
#include "show_fixture.h"

namespace {

using show_test::Card;
using show_test::Int10Calls;
using show_test::RunOn;
using show_test::TextRow;

// The first two outcomes mean that DetectVesa returned true with SetBank on the matching routine.
// False means that it returned false with SetBank on SetBankNone. Ends means that the program
// stopped inside DetectVesa, with exit code 0 and its reason on the text screen.
enum class Outcome { Gran64, Gran128, False, Ends };

struct DetectCase {
    const char* card;
    Outcome outcome;
    std::vector<std::string> lines;   // on the text screen when the detection ends the program
};

// Each card profile needs exactly one row here. CoversEveryCardProfile below checks the table
// against the profiles, so a new profile has to come with its expected outcome.
const std::vector<DetectCase> kDetectCases = {
    {"vbe", Outcome::Gran64, {}},
    {"vbe128", Outcome::Gran128, {}},
    {"vbe-index100", Outcome::Gran64, {}},
    {"vbe-window-b", Outcome::Gran64, {}},
    {"vbe-window-b-readonly", Outcome::Gran64, {}},
    {"novbe", Outcome::False, {}},
    {"vbe-info-fails", Outcome::False, {}},
    {"vbe-lowercase", Outcome::False, {}},
    {"vbe-signature-vesx", Outcome::False, {}},
    {"vbe-list-end-first", Outcome::False, {}},
    {"vbe-index101", Outcome::False, {}},
    {"vbe-modeinfo-fails", Outcome::False, {}},
    {"vbe-mode-unsupported", Outcome::Ends, {"VESA Mode 640x480x256 not available."}},
    {"vbe-unsupported-no-window", Outcome::Ends, {"VESA Mode 640x480x256 not available."}},
    {"vbe-no-writeable-window", Outcome::Ends, {"can not find window"}},
    {"vbe-gran4", Outcome::Ends, {"Granularity: 4", "Window Size: 64", "not supported ... sorry"}},
    {"vbe-size128", Outcome::Ends, {"Granularity: 64", "Window Size: 128", "not supported ... sorry"}},
};

// The result of DetectVesa leaves the program as its exit code. Both values differ from 0, the
// code of a refusal, so a run that ended inside the detection cannot pass for one that returned.
constexpr int kReturnedTrue = 10;
constexpr int kReturnedFalse = 11;

TEST(DetectVesa, EveryCardProfileGivesItsOutcome) {
    for (const DetectCase& c : kDetectCases) {
        SCOPED_TRACE(c.card);
        ASSERT_TRUE(pc::HasCardProfile(c.card));
        // Both are filled after DetectVesa returns, so they stay empty for the cards whose
        // detection ends the program. The Ends branch below therefore looks at the exit code and
        // the screen instead.
        void (*hook)() = nullptr;
        std::vector<pc::Regs> calls;
        const int exit_code = RunOn(Card(c.card), [&] {
            DisplayInit();
            // A blank page means that the text found later was printed by the detection. The trace
            // also starts after DisplayInit, so that calls made there are not counted.
            pc::ClrScr();
            pc::StartTrace();
            const bool usable = DetectVesa();
            calls = Int10Calls(pc::TakeTrace());
            hook = SetBank;
            pc::Halt(usable ? kReturnedTrue : kReturnedFalse);
        }, nullptr, pc_test::Ending::ProgramMayEnd);   // the refusals end the program: their text is checked
        if (c.outcome == Outcome::Ends) {
            EXPECT_EQ(exit_code, 0);
            for (size_t row = 0; row < c.lines.size(); ++row) EXPECT_EQ(TextRow(int(row)), c.lines[row]);
            // The row after the last expected line must be blank, which catches extra output. For
            // vbe-gran4, rows 0 to 2 hold the message and row 3 is empty.
            EXPECT_EQ(TextRow(int(c.lines.size())), "");
            // A refusal has to leave the machine in text mode, or its message could not be read.
            EXPECT_EQ(pc::State().mode, pc::VideoMode::Text3);
            continue;
        }
        // A detection that returns prints nothing, whether its answer is true or false.
        EXPECT_EQ(TextRow(0), "");
        if (c.outcome == Outcome::False) {
            EXPECT_EQ(exit_code, kReturnedFalse);
            EXPECT_EQ(hook, &SetBankNone);
            continue;
        }
        EXPECT_EQ(exit_code, kReturnedTrue);
        EXPECT_EQ(hook, c.outcome == Outcome::Gran64 ? &SetBankGran64 : &SetBankGran128);
        // 4F00h then 4F01h for mode 0101h, each into the program's own block.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].ax, 0x4F00);
        EXPECT_EQ(calls[1].ax, 0x4F01);
        EXPECT_EQ(calls[1].cx, 0x0101);
        // The BIOS gets its buffers in ES:DI, so the segment and offset of each block are compared
        // with the registers of the call that fills it.
        const pc::FarPtr info = pc::ProgramAddress(VbeInfoBlock, 256);
        const pc::FarPtr mode = pc::ProgramAddress(ModeInfoBlock, 256);
        EXPECT_EQ(calls[0].es, info.segment);
        EXPECT_EQ(calls[0].di, info.offset);
        EXPECT_EQ(calls[1].es, mode.segment);
        EXPECT_EQ(calls[1].di, mode.offset);
    }
}

TEST(DetectVesa, CoversEveryCardProfile) { pc_test::ExpectOneRowPerCardProfile(kDetectCases); }

TEST(SetVesaMode, SetsTheModeOfItsSelectorAndNothingElse) {
    struct Case {
        uint8_t selector;
        uint16_t mode;          // BX; 0: no call
        uint16_t line_width;
        pc::VideoMode shown;
    };
    // Selectors 1 to 3 choose a mode. The values 0, 4 and 255 lie just outside that range and at
    // the end of the byte, and must leave both the mode and LineWidth alone.
    const std::vector<Case> cases = {
        {1, 0x0101, 640, pc::VideoMode::Vbe101},  {2, 0x0103, 800, pc::VideoMode::Vbe103},
        {3, 0x0105, 1024, pc::VideoMode::Vbe105}, {0, 0, 1234, pc::VideoMode::Text3},
        {4, 0, 1234, pc::VideoMode::Text3},       {255, 0, 1234, pc::VideoMode::Text3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.selector));
        std::vector<pc::Regs> calls;
        uint16_t bank = 0;
        RunOn(Card("vbe"), [&] {
            DisplayInit();
            // 1234 is the width of none of the modes, so finding it afterwards proves that
            // LineWidth was not written.
            LineWidth = 1234;
            pc::StartTrace();
            SetVesaMode(c.selector);
            calls = Int10Calls(pc::TakeTrace());
            bank = CurrentBank;
        });
        EXPECT_EQ(LineWidth, c.line_width);
        // This holds for the selectors that make no BIOS call too, so the bank is forgotten even
        // when no mode is set.
        EXPECT_EQ(bank, 0xFFFF);   // the first pixel after the switch maps its bank
        EXPECT_EQ(pc::State().mode, c.shown);
        if (c.mode == 0) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].ax, 0x4F02);
        EXPECT_EQ(calls[0].bx, c.mode);
    }
}

TEST(SetTextMode, SetsMode3AndKeepsTheBankState) {
    std::vector<pc::Regs> calls;
    uint16_t bank = 0, width = 0;
    void (*hook)() = nullptr;
    RunOn(Card("vbe"), [&] {
        DisplayInit();
        DetectVesa();
        SetVesaMode(1);
        // SetVesaMode has just left 0xFFFF here. A real bank number lets the test tell a kept
        // value from one that SetTextMode reset.
        CurrentBank = 4;
        SetBank();
        pc::StartTrace();
        SetTextMode();
        calls = Int10Calls(pc::TakeTrace());
        bank = CurrentBank;
        width = LineWidth;
        hook = SetBank;
    });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ax, 0x0003);
    EXPECT_EQ(pc::State().mode, pc::VideoMode::Text3);
    EXPECT_EQ(bank, 4);
    // 640 is the width that selector 1 set, and it outlives the return to text mode.
    EXPECT_EQ(width, 640);
    EXPECT_EQ(hook, &SetBankGran64);
}

}  // namespace
