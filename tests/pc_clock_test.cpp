// pc_clock_test.cpp -- the virtual clock: retrace timing, frames, timers, power-off, real speed
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "pc/bios.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "pc_fixture.h"

namespace {

using pc_test::Config;
using pc_test::Int10;
using pc_test::RunFresh;
using pc_test::WaitRetrace;

struct FrameLog : pc::FrameSink {
    std::vector<uint64_t> numbers;
    std::vector<int64_t> times;
    void OnRetrace(uint64_t frame_number, int64_t time_ns) override {
        numbers.push_back(frame_number);
        times.push_back(time_ns);
    }
};

// The k-th retrace after a mode set, from the mode's dot clock: 640 x 480 at
// 60000/1001 Hz, 720 x 400 at 28.322 MHz / (900 x 449).
int64_t VbeRetrace(int64_t k) { return k * 1001 * 1'000'000'000 / 60'000; }
int64_t TextRetrace(int64_t k) { return k * 404'100'000'000 / 28'322; }

struct TimingCase {
    const char* name;
    uint16_t mode_ax, mode_bx;
    int64_t (*retrace)(int64_t);
};

class RetraceTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(RetraceTiming, EachWaitEndsExactlyAtTheNextRetraceStart) {
    const TimingCase& c = GetParam();
    std::vector<int64_t> offsets;
    int64_t start = 0;
    RunFresh([&] {
        Int10(c.mode_ax, c.mode_bx);
        start = pc::NowNs();
        for (int k = 1; k <= 300; ++k) {
            WaitRetrace();
            offsets.push_back(pc::NowNs() - start);
        }
    });
    ASSERT_EQ(offsets.size(), 300u);
    for (int k = 1; k <= 300; ++k) EXPECT_EQ(offsets[size_t(k - 1)], c.retrace(k)) << "retrace " << k;
}

TEST_P(RetraceTiming, RetraceLastsAboutTwoScanLines) {
    const TimingCase& c = GetParam();
    int64_t rise = 0, fall = 0;
    RunFresh([&] {
        Int10(c.mode_ax, c.mode_bx);
        WaitRetrace();
        rise = pc::NowNs();
        EXPECT_NE(pc::In(0x3DA) & 8, 0);   // a read right after still sees the retrace
        while (pc::In(0x3DA) & 8) {
        }
        fall = pc::NowNs();
    });
    // A scan line is 31.78 us in both modes.
    EXPECT_GE(fall - rise, 60'000);
    EXPECT_LE(fall - rise, 66'000);
}

INSTANTIATE_TEST_SUITE_P(Modes, RetraceTiming,
                         testing::Values(TimingCase{"vbe101", 0x4F02, 0x0101, VbeRetrace},
                                         TimingCase{"vbe105", 0x4F02, 0x0105, VbeRetrace},
                                         TimingCase{"text3", 0x0003, 0, TextRetrace}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RetraceClock, NoDriftOverLongRuns) {
    // 60000 frames at 60000/1001 Hz are exactly 1001 s; 14161 text frames exactly 202.05 s.
    int64_t vbe = 0, text = 0;
    RunFresh([&] {
        Int10(0x4F02, 0x0101);
        const int64_t start = pc::NowNs();
        for (int k = 0; k < 60'000; ++k) WaitRetrace();
        vbe = pc::NowNs() - start;
        Int10(0x0003);
        const int64_t text_start = pc::NowNs();
        for (int k = 0; k < 14'161; ++k) WaitRetrace();
        text = pc::NowNs() - text_start;
    });
    EXPECT_EQ(vbe, 1'001'000'000'000);
    EXPECT_EQ(text, 202'050'000'000);
}

TEST(RetraceClock, ReadingAChangedValueDoesNotWait) {
    int64_t before = 0, after = 0;
    uint8_t value = 0xFF;
    RunFresh([&] {
        Int10(0x4F02, 0x0101);
        WaitRetrace();          // the last poll saw the retrace
        pc::Delay(5);           // well into the picture
        before = pc::NowNs();
        value = pc::In(0x3DA);
        after = pc::NowNs();
    });
    EXPECT_EQ(value & 8, 0);
    EXPECT_EQ(after - before, 1'000);   // one port access, no jump
}

TEST(Frames, EveryRetraceIsAFrameWhetherOrNotTheProgramPolls) {
    FrameLog log;
    int64_t start = 0;
    pc::PowerOn(Config());
    pc::AddFrameSink(&log);
    pc_test::RunBody([&] {
        Int10(0x4F02, 0x0101);
        start = pc::NowNs();
        log.numbers.clear();
        log.times.clear();
        pc::Delay(1000);
    });
    pc::RemoveFrameSink(&log);
    ASSERT_EQ(log.times.size(), 59u);   // retrace 60 comes at 1001 ms
    for (size_t i = 0; i < log.times.size(); ++i) {
        EXPECT_EQ(log.times[i] - start, VbeRetrace(int64_t(i) + 1));
        EXPECT_EQ(log.numbers[i], log.numbers[0] + i);
    }
    EXPECT_EQ(pc::FramesShown(), log.numbers.back());
}

TEST(Frames, ModeSetRestartsTheFrameTiming) {
    FrameLog log;
    int64_t mode_set = 0;
    pc::PowerOn(Config());
    pc::AddFrameSink(&log);
    pc_test::RunBody([&] {
        pc::Delay(7);             // half-way through a text frame
        Int10(0x4F02, 0x0101);
        mode_set = pc::NowNs();
        log.times.clear();
        pc::Delay(40);
    });
    pc::RemoveFrameSink(&log);
    ASSERT_EQ(log.times.size(), 2u);
    EXPECT_EQ(log.times[0], mode_set + VbeRetrace(1));
    EXPECT_EQ(log.times[1], mode_set + VbeRetrace(2));
}

TEST(Clock, TimersAndKeysComeDueAtTheirTimes) {
    std::vector<int64_t> fired;
    bool before = true, after = false;
    pc::PowerOn(Config());
    pc::ScheduleAt(30'000'000, [&] { fired.push_back(pc::NowNs()); });
    pc::ScheduleAt(10'000'000, [&] { fired.push_back(pc::NowNs()); });
    pc::ScheduleKey(20'000'000, pc::Keystroke{'a', 0x1E});
    pc_test::RunBody([&] {
        pc::Delay(19);
        before = pc::KeyPressed();
        pc::Delay(1);
        after = pc::KeyPressed();
        pc::Delay(20);
    });
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0], 10'000'000);
    EXPECT_EQ(fired[1], 30'000'000);
}

TEST(PowerOff, UntilEndsARunThatNothingElseEnds) {
    pc::MachineConfig config = Config();
    config.until_ns = 2'500'000'000;
    testing::internal::CaptureStderr();
    const int code = RunFresh(
        [] {
            for (;;) WaitRetrace();
        },
        config);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 124);
    EXPECT_EQ(pc::NowNs(), 2'500'000'000);
    EXPECT_EQ(pc::State().exit_code, 124);
    EXPECT_NE(err.find("2.500 s"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(PowerOff, RequestFromASinkEndsTheProgramAtItsNextCall) {
    struct Closer : pc::FrameSink {
        void OnRetrace(uint64_t frame_number, int64_t) override {
            if (frame_number == 10) pc::RequestPowerOff(130, "");
        }
    } closer;
    uint64_t frames_seen = 0;
    pc::PowerOn(Config());
    pc::AddFrameSink(&closer);
    const int code = pc_test::RunBody([&] {
        for (;;) {
            WaitRetrace();
            frames_seen = pc::FramesShown();
        }
    });
    pc::RemoveFrameSink(&closer);
    EXPECT_EQ(code, 130);
    EXPECT_EQ(frames_seen, 9u);   // the wait for frame 10 never returned
    EXPECT_EQ(pc::FramesShown(), 10u);
}

TEST(PowerOff, PowerOnForgetsAPendingRequestAndTheOldTimers) {
    bool fired = false;
    pc::PowerOn(Config());
    pc::ScheduleAt(5'000'000, [&] { fired = true; });
    pc::RequestPowerOff(3, "");
    EXPECT_EQ(pc_test::RunBody([] {}), 3);
    EXPECT_EQ(RunFresh([] { pc::Delay(10); }), 0);
    EXPECT_FALSE(fired);
}

// Real speed keeps virtual time with the wall clock. Only lower bounds: the
// machine may be slower than the wall clock, never faster.
TEST(RealSpeed, WaitsSleepUntilTheWallClockAndLetTheHostIn) {
    struct Idle : pc::FrameSink {
        int calls = 0;
        void OnRetrace(uint64_t, int64_t) override {}
        void OnIdle(int64_t) override { ++calls; }
    } idle;
    pc::MachineConfig config = Config();
    config.speed = pc::Speed::Real;
    pc::PowerOn(config);
    pc::AddFrameSink(&idle);
    const auto wall_start = std::chrono::steady_clock::now();
    pc_test::RunBody([] {
        Int10(0x4F02, 0x0101);
        for (int i = 0; i < 4; ++i) WaitRetrace();
    });
    const auto wall = std::chrono::steady_clock::now() - wall_start;
    pc::RemoveFrameSink(&idle);
    EXPECT_GE(wall, std::chrono::milliseconds(60));
    EXPECT_GE(idle.calls, 8);   // sleeping in slices of at most 2 ms
}

// Behind the wall clock, the machine runs on without sleeping until it is
// level; the virtual times stay those of a fast run.
TEST(RealSpeed, BehindTheWallClockItRunsWithoutSleepingAndKeepsItsTimes) {
    pc::MachineConfig config = Config();
    config.speed = pc::Speed::Real;
    int64_t after_busy = 0;
    std::chrono::steady_clock::duration delay_wall{};
    RunFresh(
        [&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(80);
            while (std::chrono::steady_clock::now() < until) {
            }
            (void)pc::KeyPressed();
            after_busy = pc::NowNs();
            const auto start = std::chrono::steady_clock::now();
            pc::Delay(50);   // still behind: no sleep
            delay_wall = std::chrono::steady_clock::now() - start;
        },
        config);
    EXPECT_EQ(after_busy, 1'000);   // one keyboard call, as at fast speed
    EXPECT_LT(delay_wall, std::chrono::milliseconds(50));
}

// A keyboard poll never looks at the wall clock; the next wait finds the stall.
TEST(RealSpeed, AfterAStallTheNextWaitSkipsAhead) {
    pc::MachineConfig config = Config();
    config.speed = pc::Speed::Real;
    int64_t after_poll = 0, after_wait = 0;
    RunFresh(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            (void)pc::KeyPressed();
            after_poll = pc::NowNs();
            pc::Delay(1);
            after_wait = pc::NowNs();
        },
        config);
    EXPECT_EQ(after_poll, 1'000);
    EXPECT_GE(after_wait, 600'000'000);
}

// Wall time since `start`, as virtual nanoseconds.
int64_t WallNs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

// Each frame reaches the sinks at its own wall time, less the allowance the
// front end asked for: retraces waited for one by one, and the retraces of a
// long Delay, which must not come in a burst at its start. On a wall clock
// that only the sleeps move the pacing is exact; on the host's own clock a
// frame is never early, and typically late only by what a busy host adds.
TEST(RealSpeed, FramesReachTheSinksAtTheirOwnTime) {
    struct Case {
        const char* name;
        int64_t ahead_ns;
        bool host_clock;
    };
    constexpr int64_t kMs = 1'000'000;
    const Case cases[] = {
        {"no allowance", 0, false},
        {"one frame ahead allowed", 16 * kMs, false},
        {"no allowance, host clock", 0, true},
        {"one frame ahead allowed, host clock", 16 * kMs, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t fake_wall_ns = 0;
        struct Lateness : pc::FrameSink {
            std::function<int64_t()> wall;
            std::vector<int64_t> late_ns;   // wall time at the retrace less its virtual time
            void OnRetrace(uint64_t, int64_t time_ns) override { late_ns.push_back(wall() - time_ns); }
        } sink;
        pc::MachineConfig config = Config();
        config.speed = pc::Speed::Real;
        config.ahead_ns = c.ahead_ns;
        if (!c.host_clock) {
            config.wall_ns = [&] { return fake_wall_ns; };
            config.sleep = [&](int64_t ns) { fake_wall_ns += ns; };
            sink.wall = [&] { return fake_wall_ns; };
        }
        pc::PowerOn(config);
        pc::AddFrameSink(&sink);
        if (c.host_clock) {
            const auto start = std::chrono::steady_clock::now();   // a moment before the machine's
            sink.wall = [start] { return WallNs(start); };
        }
        pc_test::RunBody([] {
            Int10(0x4F02, 0x0101);
            for (int i = 0; i < 10; ++i) WaitRetrace();
            pc::Delay(400);
        });
        pc::RemoveFrameSink(&sink);
        ASSERT_GE(sink.late_ns.size(), 30u);
        if (!c.host_clock) {
            for (size_t i = 0; i < sink.late_ns.size(); ++i) EXPECT_EQ(sink.late_ns[i], -c.ahead_ns) << "frame " << i + 1;
            continue;
        }
        for (size_t i = 0; i < sink.late_ns.size(); ++i) {
            EXPECT_GE(sink.late_ns[i], -c.ahead_ns - kMs / 2) << "frame " << i + 1;
        }
        std::vector<int64_t> sorted = sink.late_ns;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_LE(sorted[sorted.size() / 2], -c.ahead_ns + 25 * kMs);
    }
}

// The machine sleeps only in waits, and only through the front end's hook:
// what falls due in other calls runs at once, however far ahead.
TEST(RealSpeed, OnlyWaitsSleepAndThroughTheHook) {
    int64_t slept_ns = 0;
    int sleeps = 0;
    pc::MachineConfig config = Config();
    config.speed = pc::Speed::Real;
    config.sleep = [&](int64_t ns) {
        ++sleeps;
        slept_ns += ns;
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    };
    int sleeps_after_polls = -1;
    uint64_t frames_after_polls = 0;
    RunFresh(
        [&] {
            Int10(0x4F02, 0x0101);
            for (int i = 0; i < 100'000; ++i) (void)pc::KeyPressed();   // 100 ms of virtual time
            sleeps_after_polls = sleeps;
            frames_after_polls = pc::FramesShown();
            pc::Delay(100);
        },
        config);
    EXPECT_EQ(sleeps_after_polls, 0);
    EXPECT_EQ(frames_after_polls, 5u);   // retraces at 16.7 ms ... 83.4 ms, run at once
    EXPECT_GT(sleeps, 0);
    EXPECT_GE(slept_ns, 150'000'000);    // the Delay's end, 200 ms after power-on, from the wall clock
}

// At fast speed a host that needs control back (the page) gets zero sleeps
// from the waits now and then; virtual time does not notice.
TEST(FastSpeed, AHookGetsZeroSleepsNowAndThenAndTimesStay) {
    const auto program = [] {
        Int10(0x4F02, 0x0101);
        for (int i = 0; i < 8; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pc::Delay(20);
        }
    };
    RunFresh(program);
    const pc::MachineState plain = pc::State();
    std::vector<int64_t> sleeps;
    pc::MachineConfig config = Config();
    config.sleep = [&](int64_t ns) { sleeps.push_back(ns); };
    RunFresh(program, config);
    EXPECT_EQ(pc::State().time_ns, plain.time_ns);
    EXPECT_EQ(pc::State().frames_shown, plain.frames_shown);
    EXPECT_GE(sleeps.size(), 2u);   // 40 ms of wall time in waits that come every 5 ms
    for (int64_t ns : sleeps) EXPECT_EQ(ns, 0);
}

// A paused wall clock holds the machine at its next wait; on resuming, the
// machine goes on where it stood: no frame during the pause, none skipped, the
// virtual times of a fast run.
TEST(RealSpeed, APausedWallClockHoldsTheMachineWithoutSkippingAhead) {
    static constexpr int64_t kPauseMs = 150;
    struct Pauser : pc::FrameSink {
        std::chrono::steady_clock::time_point start, paused;
        std::vector<int64_t> wall_ns;
        void OnRetrace(uint64_t frame_number, int64_t) override {
            wall_ns.push_back(WallNs(start));
            if (frame_number == 3) {
                pc::PauseWallClock();
                paused = std::chrono::steady_clock::now();
            }
        }
        void OnIdle(int64_t) override {
            if (pc::WallClockPaused() && std::chrono::steady_clock::now() - paused > std::chrono::milliseconds(kPauseMs)) {
                pc::ResumeWallClock();
            }
        }
    } sink;
    const auto program = [] {
        Int10(0x4F02, 0x0101);
        pc::Delay(150);
    };
    RunFresh(program);
    const pc::MachineState fast = pc::State();

    pc::MachineConfig config = Config();
    config.speed = pc::Speed::Real;
    pc::PowerOn(config);
    pc::AddFrameSink(&sink);
    sink.start = std::chrono::steady_clock::now();
    pc_test::RunBody(program);
    pc::RemoveFrameSink(&sink);
    const pc::MachineState real = pc::State();

    EXPECT_EQ(real.time_ns, fast.time_ns);
    EXPECT_EQ(real.frames_shown, fast.frames_shown);
    ASSERT_GE(sink.wall_ns.size(), 4u);
    EXPECT_GE(sink.wall_ns[3] - sink.wall_ns[2], kPauseMs * 1'000'000);
    EXPECT_FALSE(pc::WallClockPaused());
}

}  // namespace
