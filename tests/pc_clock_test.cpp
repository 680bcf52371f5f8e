// pc_clock_test.cpp -- the virtual clock: retrace timing, frames, timers, power-off, real speed
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "pc/bios.h"
#include "pc/console.h"
#include "pc/virtual/machine.h"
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

// Real speed on a wall clock that only the machine's sleeps move (and the
// test, playing a busy or stopped host): every figure of the pacing is exact.
pc::MachineConfig RealSpeedOn(const pc_test::FakeWall& wall) {
    pc::MachineConfig config = Config();
    config.speed = pc::Speed::Real;
    return wall.Attach(config);
}

// The host's looks (OnIdle) on the fake wall clock.
struct Looks : pc::FrameSink {
    explicit Looks(const pc_test::FakeWall& w) : wall(w) {}
    const pc_test::FakeWall& wall;
    std::vector<int64_t> wall_ns;
    void OnRetrace(uint64_t, int64_t) override {}
    void OnIdle(int64_t) override { wall_ns.push_back(wall.Ns()); }
};

// A wait sleeps until the wall clock reaches its end and no longer; meanwhile
// the host looks in as often as it asked (2 ms unless it asks), and no more
// often: a sleep shorter than that ends at an event (the mode set, the start
// and end of each retrace waited through, the Delay's end: 10 at most).
TEST(RealSpeed, WaitsSleepUntilTheWallClockAndLetTheHostIn) {
    const struct {
        const char* what;
        int64_t idle_every_ns;   // 0: as the config has it
        int64_t looks_every_ns;
    } cases[] = {
        {"by default", 0, 2'000'000},
        {"once a frame, as the page asks", 16'683'333, 16'683'333},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pc_test::FakeWall wall;
        Looks looks(wall);
        std::vector<int64_t> wall_ahead_ns;   // after each wait
        pc::MachineConfig config = RealSpeedOn(wall);
        if (c.idle_every_ns > 0) config.idle_every_ns = c.idle_every_ns;
        pc::PowerOn(config);
        pc::AddFrameSink(&looks);
        pc_test::RunBody([&] {
            Int10(0x4F02, 0x0101);
            for (int i = 0; i < 4; ++i) {
                WaitRetrace();
                wall_ahead_ns.push_back(wall.Ns() - pc::NowNs());
            }
            pc::Delay(30);
            wall_ahead_ns.push_back(wall.Ns() - pc::NowNs());
        });
        pc::RemoveFrameSink(&looks);
        EXPECT_EQ(wall_ahead_ns, std::vector<int64_t>(5, 0));
        EXPECT_EQ(pc::NowNs(), 10'000 + VbeRetrace(4) + 30'000'000);   // the mode set, then the waits
        ASSERT_FALSE(looks.wall_ns.empty());
        int64_t last = 0;
        for (int64_t t : looks.wall_ns) {
            EXPECT_LE(t - last, c.looks_every_ns) << "no look between " << last << " and " << t << " ns";
            last = t;
        }
        EXPECT_EQ(last, pc::NowNs());
        const auto short_sleeps = std::count_if(wall.Sleeps().begin(), wall.Sleeps().end(),
                                                [&](int64_t ns) { return ns < c.looks_every_ns; });
        EXPECT_LE(short_sleeps, 10) << "of " << wall.Sleeps().size() << " sleeps";
    }
}

// Behind the wall clock (the host busy for 80 ms between two calls), the
// machine runs on without sleeping until it is level, then sleeps again; the
// virtual times stay those of a fast run.
TEST(RealSpeed, BehindTheWallClockItRunsWithoutSleepingAndKeepsItsTimes) {
    pc_test::FakeWall wall;
    int64_t after_busy = 0;
    size_t sleeps_while_behind = 99;
    const auto program = [&] {
        wall.Pass(80'000'000);
        (void)pc::KeyPressed();
        after_busy = pc::NowNs();
        const size_t sleeps = wall.Sleeps().size();
        pc::Delay(50);   // still behind
        sleeps_while_behind = wall.Sleeps().size() - sleeps;
        pc::Delay(50);   // level at 80 ms of wall time, asleep from there
    };
    FrameLog fast, real;
    pc::PowerOn(Config());
    pc::AddFrameSink(&fast);
    pc_test::RunBody(program);
    pc::RemoveFrameSink(&fast);

    wall = pc_test::FakeWall();
    pc::PowerOn(RealSpeedOn(wall));
    pc::AddFrameSink(&real);
    pc_test::RunBody(program);
    pc::RemoveFrameSink(&real);
    EXPECT_EQ(after_busy, 1'000);   // one keyboard call, as at fast speed
    EXPECT_EQ(sleeps_while_behind, 0u);
    EXPECT_FALSE(wall.Sleeps().empty());
    EXPECT_EQ(wall.Ns(), pc::NowNs());
    EXPECT_EQ(pc::NowNs(), 100'001'000);
    EXPECT_EQ(real.times, fast.times);
}

// A keyboard poll never looks at the wall clock; the next wait finds the stall
// (the process stopped for 600 ms) and goes on from the wall clock's time
// without a sleep.
TEST(RealSpeed, AfterAStallTheNextWaitSkipsAhead) {
    pc_test::FakeWall wall;
    int64_t after_poll = 0, after_wait = 0;
    uint64_t reads_in_poll = 99;
    RunFresh(
        [&] {
            wall.Pass(600'000'000);
            const uint64_t reads = wall.Reads();
            (void)pc::KeyPressed();
            reads_in_poll = wall.Reads() - reads;
            after_poll = pc::NowNs();
            pc::Delay(1);
            after_wait = pc::NowNs();
        },
        RealSpeedOn(wall));
    EXPECT_EQ(reads_in_poll, 0u);
    EXPECT_EQ(after_poll, 1'000);
    EXPECT_EQ(after_wait, 600'000'000);
    EXPECT_TRUE(wall.Sleeps().empty());
}

// Each frame reaches the sinks at its own wall time, less the allowance the
// front end asked for: retraces waited for one by one, and the retraces of a
// long Delay, which must not come in a burst at its start.
TEST(RealSpeed, FramesReachTheSinksAtTheirOwnTime) {
    struct Case {
        const char* name;
        int64_t ahead_ns;
    };
    const Case cases[] = {{"no allowance", 0}, {"one frame ahead allowed", 16'000'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Lateness : pc::FrameSink {
            pc_test::FakeWall wall;
            std::vector<int64_t> late_ns;   // wall time at the retrace less its virtual time
            void OnRetrace(uint64_t, int64_t time_ns) override { late_ns.push_back(wall.Ns() - time_ns); }
        } sink;
        pc::MachineConfig config = RealSpeedOn(sink.wall);
        config.ahead_ns = c.ahead_ns;
        pc::PowerOn(config);
        pc::AddFrameSink(&sink);
        pc_test::RunBody([] {
            Int10(0x4F02, 0x0101);
            for (int i = 0; i < 10; ++i) WaitRetrace();
            pc::Delay(400);
        });
        pc::RemoveFrameSink(&sink);
        EXPECT_EQ(sink.late_ns, std::vector<int64_t>(33, -c.ahead_ns));   // retrace 34 comes after the Delay
    }
}

// Wall time since `start`, as virtual nanoseconds.
int64_t WallNs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

// With no hooks the machine reads the steady clock and sleeps the thread. A
// sleep never ends early, so no frame comes before its wall time; a busy host
// may make any of them late, so the only upper bound is one that a sleep in
// the wrong unit (seconds for each 2 ms slice) breaks.
TEST(RealSpeed, WithoutHooksItSleepsTheThreadOnTheSteadyClock) {
    struct Lateness : pc::FrameSink {
        std::chrono::steady_clock::time_point start;
        std::vector<int64_t> late_ns;   // wall time at the retrace less its virtual time
        int looks = 0;
        void OnRetrace(uint64_t, int64_t time_ns) override { late_ns.push_back(WallNs(start) - time_ns); }
        void OnIdle(int64_t) override { ++looks; }
    } sink;
    pc::MachineConfig config = Config();
    config.speed = pc::Speed::Real;
    sink.start = std::chrono::steady_clock::now();   // before the machine's own start: never ahead of it
    pc::PowerOn(config);
    pc::AddFrameSink(&sink);
    pc_test::RunBody([] {
        Int10(0x4F02, 0x0101);
        for (int i = 0; i < 4; ++i) WaitRetrace();
        pc::Delay(100);
    });
    const int64_t run_ns = WallNs(sink.start);
    pc::RemoveFrameSink(&sink);
    ASSERT_GE(sink.late_ns.size(), 9u);   // 4 waited for, 5 in the Delay
    for (size_t i = 0; i < sink.late_ns.size(); ++i) EXPECT_GE(sink.late_ns[i], 0) << "frame " << i + 1;
    EXPECT_GT(sink.looks, 0);
    // The program is 167 ms long. The bound is not on NowNs(): after a sleep
    // far too long the machine skips ahead to the wall clock.
    EXPECT_GE(run_ns, pc::NowNs());
    EXPECT_LT(run_ns, 2'000'000'000);
}

// The machine sleeps only in waits, and only through the front end's hook:
// what falls due in other calls runs at once, however far ahead, and they
// never read the wall clock.
TEST(RealSpeed, OnlyWaitsSleepAndThroughTheHook) {
    pc_test::FakeWall wall;
    size_t sleeps_in_polls = 99;
    uint64_t reads_in_polls = 99, frames_after_polls = 0;
    RunFresh(
        [&] {
            Int10(0x4F02, 0x0101);
            const uint64_t reads = wall.Reads();
            for (int i = 0; i < 100'000; ++i) (void)pc::KeyPressed();   // 100 ms of virtual time
            reads_in_polls = wall.Reads() - reads;
            sleeps_in_polls = wall.Sleeps().size();
            frames_after_polls = pc::FramesShown();
            pc::Delay(100);
        },
        RealSpeedOn(wall));
    EXPECT_EQ(sleeps_in_polls, 0u);
    EXPECT_EQ(reads_in_polls, 0u);
    EXPECT_EQ(frames_after_polls, 5u);   // retraces at 16.7 ms ... 83.4 ms, run at once
    EXPECT_FALSE(wall.Sleeps().empty());
    // The Delay's end, 200 ms after power-on, all of it slept from a wall clock still at 0.
    EXPECT_EQ(pc::NowNs(), 200'010'000);
    EXPECT_EQ(wall.SleptNs(), pc::NowNs());
}

// At fast speed a host that needs control back (the page) gets a zero sleep
// and a look from the waits once per 10 ms of its wall time; virtual time does
// not notice.
TEST(FastSpeed, AHookGetsZeroSleepsNowAndThenAndTimesStay) {
    pc_test::FakeWall wall;
    const auto program = [&wall] {
        Int10(0x4F02, 0x0101);
        for (int i = 0; i < 8; ++i) {
            wall.Pass(5'000'000);   // the host busy between two calls
            pc::Delay(20);
        }
    };
    RunFresh(program);
    const pc::MachineState plain = pc::State();

    wall = pc_test::FakeWall();
    Looks looks(wall);
    pc::PowerOn(wall.Attach(Config()));
    pc::AddFrameSink(&looks);
    pc_test::RunBody(program);
    pc::RemoveFrameSink(&looks);
    EXPECT_EQ(pc::State().time_ns, plain.time_ns);
    EXPECT_EQ(pc::State().frames_shown, plain.frames_shown);
    EXPECT_EQ(wall.Sleeps(), std::vector<int64_t>(4, 0));
    EXPECT_EQ(looks.wall_ns, (std::vector<int64_t>{10'000'000, 20'000'000, 30'000'000, 40'000'000}));
}

// A paused wall clock (a hidden page) holds the machine at its next wait; on
// resuming, the machine goes on where it stood: no frame and no virtual time
// during the pause, none skipped, the virtual times of a fast run, and every
// later frame late by the pause exactly.
TEST(RealSpeed, APausedWallClockHoldsTheMachineWithoutSkippingAhead) {
    static constexpr int64_t kPauseNs = 150'000'000;
    struct Pauser : pc::FrameSink {
        pc_test::FakeWall wall;
        std::vector<int64_t> late_ns;   // wall time at the retrace less its virtual time
        int64_t paused_wall_ns = -1, paused_ns = -1, resumed_wall_ns = -1;
        bool moved = false;             // a frame or virtual time while paused
        void OnRetrace(uint64_t frame_number, int64_t time_ns) override {
            moved = moved || pc::WallClockPaused();
            late_ns.push_back(wall.Ns() - time_ns);
            if (frame_number != 3) return;
            pc::PauseWallClock();
            paused_wall_ns = wall.Ns();
            paused_ns = pc::NowNs();
        }
        void OnIdle(int64_t now_ns) override {
            if (!pc::WallClockPaused()) return;
            moved = moved || now_ns != paused_ns || pc::NowNs() != paused_ns;
            if (wall.Ns() - paused_wall_ns < kPauseNs) return;
            resumed_wall_ns = wall.Ns();
            pc::ResumeWallClock();
        }
    } sink;
    const auto program = [] {
        Int10(0x4F02, 0x0101);
        pc::Delay(150);
    };
    RunFresh(program);
    const pc::MachineState fast = pc::State();

    pc::PowerOn(RealSpeedOn(sink.wall));
    pc::AddFrameSink(&sink);
    pc_test::RunBody(program);
    pc::RemoveFrameSink(&sink);
    const pc::MachineState real = pc::State();

    EXPECT_EQ(real.time_ns, fast.time_ns);
    EXPECT_EQ(real.frames_shown, fast.frames_shown);
    EXPECT_FALSE(sink.moved);
    EXPECT_FALSE(pc::WallClockPaused());
    const int64_t pause_ns = sink.resumed_wall_ns - sink.paused_wall_ns;
    EXPECT_GE(pause_ns, kPauseNs);
    EXPECT_LE(pause_ns, kPauseNs + 2'000'000);   // the host looks in at least every 2 ms
    ASSERT_EQ(sink.late_ns.size(), fast.frames_shown);
    for (size_t i = 0; i < sink.late_ns.size(); ++i) EXPECT_EQ(sink.late_ns[i], i < 3 ? 0 : pause_ns) << "frame " << i + 1;
}

}  // namespace
