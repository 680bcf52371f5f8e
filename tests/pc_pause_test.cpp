// pc_pause_test.cpp -- the Pause key: the program held where it stands, the scan-out going on, the next key resuming
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pc/console.h"
#include "pc/virtual/machine.h"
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

// At real speed a hold moves every later frame by the hold's wall time and by
// no virtual time; meanwhile the card's scan-out goes on in wall time at the
// mode's refresh rate (the text cursor blinks on), and the frame count does
// not. On a wall clock that only the machine's sleeps move, every figure is exact.
TEST(PauseKey, AtRealSpeedAHoldMovesLaterFramesByItsWallTimeOnly) {
    // 720 x 400 at 28.322 MHz / (900 x 449): a frame every kPeriodNum / kPeriodDen ns.
    static constexpr int64_t kPeriodNum = 404'100'000'000, kPeriodDen = 28'322;
    static constexpr int64_t kHoldNs = 3'000'000'000;
    static constexpr size_t kHeldFrames = size_t(kHoldNs * kPeriodDen / kPeriodNum);   // 210 in 3 s
    static constexpr uint64_t kPressedAt = 4;   // the retrace whose sink presses Pause
    static constexpr uint64_t kCursorBlinkFrames = 8;   // on, then off
    // The wall time into the hold of its k-th scan-out frame: the first ns of it.
    const auto held_frame_ns = [](int64_t k) { return (k * kPeriodNum + kPeriodDen - 1) / kPeriodDen; };
    // Text mode as at power-on: the cursor at 0,0, shape 0607h.
    const auto program = [] {
        for (int i = 0; i < 12; ++i) WaitRetrace();
        pc::Delay(100);
    };
    struct Watch : pc::FrameSink {
        pc_test::FakeWall wall;
        std::vector<int64_t> late_ns;   // wall time at each retrace less its virtual time
        std::vector<int64_t> times;
        int64_t pressed_wall_ns = -1, pressed_ns = -1, resumed_wall_ns = -1;
        uint64_t pressed_hash = 0;
        std::vector<int64_t> held_frame_wall_ns;   // since the press
        std::vector<uint64_t> held_hashes;
        std::vector<int64_t> held_look_wall_ns;
        bool clock_moved = false;   // virtual time or the frame count, while held
        void OnRetrace(uint64_t frame_number, int64_t time_ns) override {
            late_ns.push_back(wall.Ns() - time_ns);
            times.push_back(time_ns);
            if (frame_number != kPressedAt) return;
            pc::PushKey(kPause);
            pressed_wall_ns = wall.Ns();
            pressed_ns = pc::NowNs();
            pc::Frame frame;
            pc::RenderFrame(frame);
            pressed_hash = Hash(frame);
        }
        void CheckStill() { clock_moved = clock_moved || pc::NowNs() != pressed_ns || pc::FramesShown() != kPressedAt; }
        void OnIdle(int64_t now_ns) override {
            if (!pc::Paused()) return;
            CheckStill();
            clock_moved = clock_moved || now_ns != pressed_ns;
            held_look_wall_ns.push_back(wall.Ns() - pressed_wall_ns);
            if (held_hashes.size() == kHeldFrames) {
                resumed_wall_ns = wall.Ns();
                pc::PushKey({' ', 0x39});
            }
        }
        void OnHeldFrame() override {
            CheckStill();
            held_frame_wall_ns.push_back(wall.Ns() - pressed_wall_ns);
            pc::Frame frame;
            pc::RenderFrame(frame);
            held_hashes.push_back(Hash(frame));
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
    pc::PowerOn(watch.wall.Attach(config));
    pc::AddFrameSink(&watch);
    ASSERT_EQ(pc_test::RunBody(program), 0);
    pc::RemoveFrameSink(&watch);

    EXPECT_EQ(pc::State().time_ns, fast.time_ns);
    EXPECT_EQ(pc::State().frames_shown, fast.frames_shown);
    EXPECT_EQ(watch.times, fast_times);
    EXPECT_FALSE(watch.clock_moved);
    EXPECT_FALSE(pc::Paused());

    // The hold: the 3 s of scan-out frames, each at its own wall time; the key
    // that ends it comes at the host's look after the last of them.
    ASSERT_EQ(watch.held_frame_wall_ns.size(), kHeldFrames);
    for (size_t k = 1; k <= kHeldFrames; ++k) EXPECT_EQ(watch.held_frame_wall_ns[k - 1], held_frame_ns(int64_t(k))) << "held frame " << k;
    const int64_t hold_ns = held_frame_ns(int64_t(kHeldFrames));
    EXPECT_EQ(watch.resumed_wall_ns - watch.pressed_wall_ns, hold_ns);
    ASSERT_FALSE(watch.held_look_wall_ns.empty());
    EXPECT_EQ(watch.held_look_wall_ns.front(), 0);
    EXPECT_EQ(watch.held_look_wall_ns.back(), hold_ns);
    for (size_t i = 1; i < watch.held_look_wall_ns.size(); ++i) {
        EXPECT_LE(watch.held_look_wall_ns[i] - watch.held_look_wall_ns[i - 1], 2'000'000) << "no look for over 2 ms";
    }

    // Every frame before the hold at its wall time, every one after it late by the hold.
    ASSERT_EQ(watch.late_ns.size(), fast_times.size());
    for (size_t i = 0; i < watch.late_ns.size(); ++i) {
        EXPECT_EQ(watch.late_ns[i], i < kPressedAt ? 0 : hold_ns) << "frame " << i + 1;
    }

    // The cursor blinks on through the hold: held frame k is scan-out frame kPressedAt + k.
    std::vector<uint64_t> pictures[2];   // cursor off, on
    for (size_t k = 1; k <= kHeldFrames; ++k) {
        const bool cursor_on = (kPressedAt + k) / kCursorBlinkFrames % 2 == 0;
        pictures[cursor_on].push_back(watch.held_hashes[k - 1]);
    }
    for (const std::vector<uint64_t>& same : pictures) {
        ASSERT_FALSE(same.empty());
        EXPECT_EQ(std::count(same.begin(), same.end(), same.front()), std::ssize(same));
    }
    EXPECT_EQ(pictures[1].front(), watch.pressed_hash);
    EXPECT_NE(pictures[0].front(), pictures[1].front());
}

}  // namespace
