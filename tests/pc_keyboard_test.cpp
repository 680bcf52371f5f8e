// pc_keyboard_test.cpp -- the type-ahead buffer, extended keys, Ctrl+Break and Ctrl+C
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "pc_fixture.h"

namespace {

using pc_test::Config;
using pc_test::RunFresh;

// Plays the person at the keyboard and checks what the program then reads through KeyPressed and
// ReadKey, or how a break ends it. PushKey delivers a keystroke at once, ScheduleKey at a given
// virtual time. Each test powers on first and starts the program with RunBody, since RunFresh
// would power on again and lose keys queued before the run. Results leave the body in captured
// locals, because a body ended by a break never reaches the checks behind it; the exit code then
// tells the two endings apart.
constexpr pc::Keystroke kA{'a', 0x1E};
constexpr pc::Keystroke kEsc{27, 0x01};
// Character 0 marks an extended key: the program reads it as two bytes, 0 and then the scan code.
constexpr pc::Keystroke kF1{0, 0x3B};
constexpr pc::Keystroke kUp{0, 0x48};
// An ordinary keystroke with character 3, so it takes a place in the buffer, unlike kCtrlBreak,
// which carries only a flag.
constexpr pc::Keystroke kCtrlC{3, 0x2E};
constexpr pc::Keystroke kCtrlBreak{0, 0, true};

TEST(KeyboardBuffer, KeyPressedLooksWithoutTaking) {
    std::vector<bool> pressed;
    uint8_t key = 0;
    pc::PowerOn(Config());
    pc::ScheduleKey(0, kA);
    pc_test::RunBody([&] {
        pressed.push_back(pc::KeyPressed());
        pressed.push_back(pc::KeyPressed());
        key = pc::ReadKey();
        pressed.push_back(pc::KeyPressed());
    });
    EXPECT_EQ(pressed, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(key, 'a');
}

TEST(KeyboardBuffer, ExtendedKeysReadAsZeroThenTheirScanCode) {
    std::vector<int> read;
    bool pending_after_zero = false;
    pc::PowerOn(Config());
    // All four are due at time 0 and must keep this order. F1 and Up give two reads each, the
    // others one, so six reads in all.
    for (const auto& k : {kF1, kA, kUp, kEsc}) pc::ScheduleKey(0, k);
    pc_test::RunBody([&] {
        read.push_back(pc::ReadKey());
        pending_after_zero = pc::KeyPressed();   // the scan code still waits
        while (pc::KeyPressed()) read.push_back(pc::ReadKey());
    });
    EXPECT_TRUE(pending_after_zero);
    EXPECT_EQ(read, (std::vector<int>{0, 0x3B, 'a', 0, 0x48, 27}));
}

TEST(KeyboardBuffer, HoldsFifteenKeysAndDropsTheSixteenth) {
    std::string read;
    size_t waiting = 0;
    pc::PowerOn(Config());
    // Pushes A to Q. A to O fill the fifteen places; P and Q are refused and overwrite nothing, as
    // the text read back shows.
    for (int i = 0; i < 17; ++i) pc::PushKey(pc::Keystroke{uint8_t('A' + i), 0});
    waiting = pc::KeysWaiting();
    pc_test::RunBody([&] {
        while (pc::KeyPressed()) read += char(pc::ReadKey());
        pc::PushKey(pc::Keystroke{'z', 0});   // room again
        read += char(pc::ReadKey());
    });
    EXPECT_EQ(waiting, 15u);
    EXPECT_EQ(read, "ABCDEFGHIJKLMNOz");
}

TEST(KeyboardBuffer, ReadKeyWaitsForAKeyTypedLater) {
    int64_t when = 0;
    uint8_t key = 0;
    pc::PowerOn(Config());
    pc::ScheduleKey(1'500'000'000, kEsc);
    pc_test::RunBody([&] {
        key = pc::ReadKey();
        when = pc::NowNs();
    });
    EXPECT_EQ(key, 27);
    EXPECT_GE(when, 1'500'000'000);
    // ReadKey lets virtual time run until the key comes, and may return at most 100 microseconds
    // after it.
    EXPECT_LT(when, 1'500'000'000 + 100'000);
}

TEST(CtrlBreak, NeverEntersTheBufferAndEndsNothingWithTheCheckOff) {
    bool pressed = true;
    pc::PowerOn(Config());
    pc::ScheduleKey(1'000'000, kCtrlBreak);
    const int code = pc_test::RunBody([&] {
        pc::SetCheckBreak(false);
        pc::Delay(5);
        pressed = pc::KeyPressed();
        pc::Write("still here");
        pc::SetCheckBreak(true);   // the break came while the check was off: gone
        pc::Write(".");
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(pressed);
    EXPECT_EQ(pc::KeysWaiting(), 0u);
}

TEST(CtrlBreak, WithTheCheckOnEndsTheProgramAtTheNextConsoleCall) {
    bool reached = false;
    pc::PowerOn(Config());
    pc::ScheduleKey(1'000'000, kCtrlBreak);
    const int code = pc_test::RunBody([&] {
        pc::Delay(5);          // the break arrives during the delay...
        (void)pc::MaxAvail();  // ...a heap call is not a console call
        // Set between the two calls and cleared again only if KeyPressed returns, so a final value
        // of true pins the end of the program to KeyPressed itself.
        reached = true;
        (void)pc::KeyPressed();
        reached = false;
    });
    EXPECT_EQ(code, 255);
    EXPECT_TRUE(reached);
}

TEST(CtrlC, FirstInTheBufferEndsTheProgramAtADosCall) {
    pc::File file;
    bool before_dos = false;
    pc::PowerOn(Config());
    pc::PushKey(kCtrlC);
    const int code = pc_test::RunBody([&] {
        (void)pc::KeyPressed();   // the console does not act on it
        before_dos = true;
        pc::Assign(file, "anything");
        pc::Reset(file, 1);
        // Reached only if DOS ignores the Ctrl+C; the flag left at true shows that the program
        // ended in the file calls and not at KeyPressed.
        before_dos = false;
    });
    EXPECT_EQ(code, 255);
    EXPECT_TRUE(before_dos);
    EXPECT_EQ(pc::KeysWaiting(), 0u);   // DOS took it
}

TEST(CtrlC, BehindAnotherKeyItWaits) {
    pc::File file;
    pc::PowerOn(Config());
    pc::PushKey(kA);
    pc::PushKey(kCtrlC);
    const int code = pc_test::RunBody([&] {
        pc::Assign(file, "no such file");
        pc::Reset(file, 1);
        // Error 2, file not found, proves that Reset did its work. The Ctrl+C sits behind the 'a',
        // so DOS neither acts on it nor removes it, and both keys are still waiting afterwards.
        EXPECT_EQ(pc::IOResult(), 2);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pc::KeysWaiting(), 2u);
}

// KeyPressed is inline and, while nothing waits, only lets its time pass:
// whatever arrives between two polls, with or without a clock event, the
// next poll must see it, and every poll costs the same time.
TEST(KeyPoll, SeesAtOnceWhatArrivesBetweenTwoPolls) {
    struct Case {
        std::string name;
        std::function<void()> between;   // after three quiet polls
        std::vector<bool> then;          // the next polls
        int exit_code;
    };
    // A poll costs 1,000 ns, so the timer key, due 2,500 ns on, is missed by the polls ending at
    // 1,000 and 2,000 and seen by the one ending at 3,000. An empty list means that the next poll
    // ends the program.
    const std::vector<Case> cases = {
        {"pushed_key", [] { pc::PushKey(kA); }, {true, true}, 0},
        {"timer_key", [] { pc::ScheduleKey(pc::NowNs() + 2'500, kA); }, {false, false, true}, 0},
        {"taken_key", [] { pc::PushKey(kA); (void)pc::ReadKey(); }, {false, false}, 0},
        {"extended_key_half_taken", [] { pc::PushKey(kF1); (void)pc::ReadKey(); }, {true, true}, 0},
        {"ctrl_break", [] { pc::PushKey(kCtrlBreak); }, {}, 255},
        {"power_off", [] { pc::RequestPowerOff(124, ""); }, {}, 124},
        {"check_off_then_break", [] { pc::SetCheckBreak(false); pc::PushKey(kCtrlBreak); }, {false, false}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> seen;
        std::vector<int64_t> cost_ns;
        pc::PowerOn(Config());
        const int code = pc_test::RunBody([&] {
            for (int i = 0; i < 3; ++i) {
                const int64_t before = pc::NowNs();
                EXPECT_FALSE(pc::KeyPressed());
                cost_ns.push_back(pc::NowNs() - before);
            }
            c.between();
            // At least one poll is made even where no result is expected: it is the call that must
            // end the program. It never returns, so nothing is added to `seen`.
            for (size_t i = 0; i < std::max<size_t>(c.then.size(), 1); ++i) {
                const int64_t before = pc::NowNs();
                seen.push_back(pc::KeyPressed());
                cost_ns.push_back(pc::NowNs() - before);
            }
        });
        EXPECT_EQ(code, c.exit_code);
        EXPECT_EQ(seen, c.then);
        // Covers the quiet polls and every later one that returned, whether or not it found a key.
        for (int64_t ns : cost_ns) EXPECT_EQ(ns, 1'000);
    }
}

}  // namespace
