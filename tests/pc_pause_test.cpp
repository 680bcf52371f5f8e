// pc_pause_test.cpp -- the Pause key: the program held where it stands, the scan-out going on, the next key resuming
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/machine.h"
#include "pc_fixture.h"

namespace {

using pc_test::Config;
using pc_test::Hash;
using pc_test::Int10;
using pc_test::WaitRetrace;

constexpr pc::Keystroke kPause{0, 0, false, true};

// Mode 101h, retraces waited for, then a poll: a pending break would end it with 255.
void Program() {
    Int10(0x4F02, 0x0101);
    for (int i = 0; i < 10; ++i) WaitRetrace();
    pc::Delay(50);
    (void)pc::KeyPressed();
}

// Presses Pause at a retrace; while held, counts the host's looks and types
// the resuming key at the third.
struct Presser : pc::FrameSink {
    uint64_t pause_at_frame = 3;
    pc::Keystroke resume;
    int idle_calls = 0;
    int64_t held_at_ns = -1;
    std::vector<int64_t> idle_times;
    std::vector<uint64_t> frames;
    void OnRetrace(uint64_t frame_number, int64_t) override {
        frames.push_back(frame_number);
        if (frame_number == pause_at_frame) {
            pc::PushKey(kPause);
            held_at_ns = pc::NowNs();
        }
    }
    void OnIdle(int64_t now_ns) override {
        if (!pc::Paused()) return;
        idle_times.push_back(now_ns);
        if (++idle_calls == 3) pc::PushKey(resume);
    }
};

// Whatever key ends the hold is taken by the BIOS and not stored, a Ctrl+Break
// included; while held no event and no virtual time passes, so the run ends
// exactly as one without the two keys.
TEST(PauseKey, HoldsTheProgramUntilTheNextKeyWhichIsNotStored) {
    pc::PowerOn(Config());
    ASSERT_EQ(pc::RunProgram(Program), 0);
    const pc::MachineState plain = pc::State();
    pc::Frame plain_frame;
    pc::RenderFrame(plain_frame);

    struct Case {
        const char* name;
        pc::Keystroke resume;
    };
    const Case cases[] = {{"a letter", {'a', 0x1E}}, {"Pause again", kPause}, {"Ctrl+Break", {0, 0, true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Presser presser;
        presser.resume = c.resume;
        pc::PowerOn(Config());
        pc::AddFrameSink(&presser);
        const int exit_code = pc::RunProgram(Program);
        pc::RemoveFrameSink(&presser);
        EXPECT_EQ(exit_code, 0);
        EXPECT_EQ(presser.idle_calls, 3);   // at fast speed too: only the host can resume
        ASSERT_EQ(presser.idle_times.size(), 3u);
        for (int64_t t : presser.idle_times) EXPECT_EQ(t, presser.held_at_ns);
        EXPECT_FALSE(pc::Paused());
        EXPECT_EQ(pc::KeysWaiting(), 0u);
        const pc::MachineState held = pc::State();
        EXPECT_EQ(held.time_ns, plain.time_ns);
        EXPECT_EQ(held.frames_shown, plain.frames_shown);
        for (size_t i = 0; i < presser.frames.size(); ++i) EXPECT_EQ(presser.frames[i], i + 1);
        pc::Frame frame;
        pc::RenderFrame(frame);
        EXPECT_EQ(Hash(frame), Hash(plain_frame));
    }
}

// A key the program itself pushes (a key typed between machine calls) holds it
// at its next call; a key typed ahead into the buffer stays there.
TEST(PauseKey, TakesHoldAtTheNextMachineCallAndLeavesTheBufferAlone) {
    struct Resumer : pc::FrameSink {
        int64_t seen_ns = -1;
        void OnRetrace(uint64_t, int64_t) override {}
        void OnIdle(int64_t now_ns) override {
            if (!pc::Paused()) return;
            seen_ns = now_ns;
            pc::PushKey({'x', 0x2D});
        }
    } resumer;
    int64_t pressed_at = 0;
    uint8_t first = 0;
    pc::PowerOn(Config());
    pc::AddFrameSink(&resumer);
    pc::RunProgram([&] {
        pc::PushKey({'q', 0x10});
        pc::Delay(10);
        pressed_at = pc::NowNs();
        pc::PushKey(kPause);
        EXPECT_TRUE(pc::Paused());
        (void)pc::KeyPressed();
        first = pc::ReadKey();
    });
    pc::RemoveFrameSink(&resumer);
    EXPECT_EQ(resumer.seen_ns, pressed_at);
    EXPECT_EQ(first, 'q');
    EXPECT_EQ(pc::KeysWaiting(), 0u);
}

// Wall time since `start`, in nanoseconds.
int64_t WallNs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

// At real speed a hold of 3 s of host time moves every later frame by those
// 3 s of wall time and by no virtual time; meanwhile the card's scan-out goes
// on (the text cursor blinks), and the frame count does not.
TEST(PauseKey, AtRealSpeedAHoldMovesLaterFramesByItsWallTimeOnly) {
    constexpr int64_t kHoldNs = 3'000'000'000;
    constexpr int64_t kMs = 1'000'000;
    // Text mode as at power-on: the cursor at 0,0, shape 0607h.
    const auto program = [] {
        for (int i = 0; i < 12; ++i) WaitRetrace();
        pc::Delay(100);
    };
    struct Watch : pc::FrameSink {
        std::chrono::steady_clock::time_point start, held_since;
        std::vector<int64_t> late_ns;   // wall time at each retrace less its virtual time
        std::vector<int64_t> times;
        std::vector<uint64_t> held_hashes;
        uint64_t frames_while_held = 0;
        bool frames_moved = false;
        void OnRetrace(uint64_t frame_number, int64_t time_ns) override {
            late_ns.push_back(WallNs(start) - time_ns);
            times.push_back(time_ns);
            if (frame_number == 4) {
                pc::PushKey(kPause);
                held_since = std::chrono::steady_clock::now();
                frames_while_held = pc::FramesShown();
            }
        }
        void OnIdle(int64_t) override {
            if (pc::Paused() && WallNs(held_since) >= kHoldNs) pc::PushKey({' ', 0x39});
        }
        void OnHeldFrame() override {
            pc::Frame frame;
            pc::RenderFrame(frame);
            held_hashes.push_back(Hash(frame));
            frames_moved = frames_moved || pc::FramesShown() != frames_while_held;
        }
    } watch;

    pc::PowerOn(Config());
    pc::RunProgram(program);
    const pc::MachineState fast = pc::State();
    std::vector<int64_t> fast_times;
    {
        struct Times : pc::FrameSink {
            std::vector<int64_t>* out;
            void OnRetrace(uint64_t, int64_t time_ns) override { out->push_back(time_ns); }
        } times;
        times.out = &fast_times;
        pc::PowerOn(Config());
        pc::AddFrameSink(&times);
        pc::RunProgram(program);
        pc::RemoveFrameSink(&times);
    }

    pc::MachineConfig config = Config();
    config.speed = pc::Speed::Real;
    pc::PowerOn(config);
    pc::AddFrameSink(&watch);
    watch.start = std::chrono::steady_clock::now();
    pc::RunProgram(program);
    pc::RemoveFrameSink(&watch);

    EXPECT_EQ(pc::State().time_ns, fast.time_ns);
    EXPECT_EQ(pc::State().frames_shown, fast.frames_shown);
    EXPECT_EQ(watch.times, fast_times);
    ASSERT_GE(watch.late_ns.size(), 12u);
    for (size_t i = 0; i < watch.late_ns.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        if (i < 4) {
            EXPECT_LT(watch.late_ns[i], 100 * kMs);
        } else {
            EXPECT_GE(watch.late_ns[i], kHoldNs);
            EXPECT_LT(watch.late_ns[i], kHoldNs + 300 * kMs);
        }
    }
    // 3 s of the 70 Hz scan-out: the cursor on and off many times.
    EXPECT_GE(watch.held_hashes.size(), 100u);
    EXPECT_LE(watch.held_hashes.size(), 3u * 71);
    size_t changes = 0;
    for (size_t i = 1; i < watch.held_hashes.size(); ++i) changes += watch.held_hashes[i] != watch.held_hashes[i - 1];
    EXPECT_GE(changes, 10u);
    EXPECT_FALSE(watch.frames_moved);
}

}  // namespace
