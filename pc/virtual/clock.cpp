// clock.cpp -- the one virtual clock: events, retraces and frames, real-time pacing, power-off
//
// Virtual time only moves inside machine calls. Each call costs a fixed time
// (costs.h); on the way the events that fall due run in time order: host
// timers and keystrokes, then the retrace, whose start is a frame for every
// sink. At real speed the clock is held to the wall clock, one event at a
// time: a wait (3DAh polling, Delay, the key wait) sleeps before each event
// until the wall clock reaches its time (less the allowance a front end asked
// for), so a long Delay hands its retraces to the sinks one by one. Other
// calls never sleep and never read the wall clock: what falls due in them
// runs at once. When behind, the clock runs without sleeping until it is
// level again, so virtual time, and with it every frame, stays what a fast
// run gives. Only after a stall (the process stopped, a debugger) does a wait
// jump to the wall clock; a paused wall clock (a hidden page) is no stall.
//
// The Pause key holds the machine where it stands: inside the event that
// brought the key, the clock loops without moving, calling the sinks (so that
// a key can resume it) and handing them the card's scan-out frames, which go
// on in wall time. The wall clock stands still meanwhile, so nothing is
// behind when the hold ends.
#include "pc/virtual/private/clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "pc/virtual/private/keyboard.h"
#include "pc/virtual/private/video_card.h"

namespace pc {
namespace {


constexpr int64_t kNever = INT64_MAX;
constexpr int64_t kStallNs = 500'000'000;        // this far behind, skip ahead
constexpr int64_t kYieldEveryNs = 10'000'000;     // fast speed with a sleep hook

struct Clock {
    Speed speed = Speed::Fast;
    int64_t until_ns = -1;
    std::string name;   // begins the power-off line at until_ns
    uint64_t frames = 0;
    int64_t next_retrace_k = 1;
    int64_t next_retrace_ns = kNever;
    std::multimap<int64_t, std::function<void()>> timers;   // equal times keep their order
    std::vector<FrameSink*> sinks;
    bool power_off = false;
    int power_off_code = 0;
    std::function<int64_t()> wall;   // empty: the host's steady clock
    int64_t wall_origin = 0;         // host wall time, ns
    int64_t wall_origin_virtual_ns = 0;
    bool wall_paused = false;
    int64_t paused_at = 0;            // while wall_paused or held
    bool held = false;                // by the Pause key
    uint64_t held_scans = 0;          // scan-out frames since the hold began
    std::function<void(int64_t)> sleep;   // empty: a thread sleep
    int64_t ahead_ns = 0;
    int64_t idle_every_ns = 2'000'000;
    int64_t last_yield = 0;
};

Clock machine_clock;

int64_t HostNs() {
    if (machine_clock.wall) return machine_clock.wall();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool WallStill() { return machine_clock.wall_paused || machine_clock.held; }

// Sets one reason for the wall clock to stand still (a paused page, the hold).
void SetWallStill(bool& reason, bool on) {
    const bool was = WallStill();
    reason = on;
    if (!was && WallStill()) {
        machine_clock.paused_at = HostNs();
    } else if (was && !WallStill()) {
        machine_clock.wall_origin += HostNs() - machine_clock.paused_at;
    }
}

int64_t WallNowVirtual() {
    const int64_t now = WallStill() ? machine_clock.paused_at : HostNs();
    return machine_clock.wall_origin_virtual_ns + (now - machine_clock.wall_origin);
}

void FireRetrace() {
    detail::clock_time.now_ns = machine_clock.next_retrace_ns;
    ++machine_clock.frames;
    ++machine_clock.next_retrace_k;
    machine_clock.next_retrace_ns = detail::RetraceStart(machine_clock.next_retrace_k);
    const std::vector<FrameSink*> sinks = machine_clock.sinks;   // a sink may remove itself
    for (FrameSink* sink : sinks) sink->OnRetrace(machine_clock.frames, detail::clock_time.now_ns);
}

void Sleep(int64_t ns) {
    if (machine_clock.sleep) {
        machine_clock.sleep(ns);
    } else {
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    }
}

void CallIdle() {
    const std::vector<FrameSink*> sinks = machine_clock.sinks;   // a sink may remove itself
    for (FrameSink* sink : sinks) sink->OnIdle(detail::clock_time.now_ns);
}

// Until the key that resumes: the sinks first (a key script resumes at once),
// then a sleep to the next scan-out frame or host look.
void Hold() {
    const int64_t start = HostNs();
    const detail::ModeTiming timing = detail::Card().timing;
    const double period_ns = double(timing.period_num) / double(timing.period_den);   // wall time: no need for exact
    while (machine_clock.held && !machine_clock.power_off) {
        CallIdle();
        if (!machine_clock.held || machine_clock.power_off) break;
        const int64_t held_ns = HostNs() - start;
        const auto scans = uint64_t(double(held_ns) / period_ns);
        if (scans != machine_clock.held_scans) {
            machine_clock.held_scans = scans;
            const std::vector<FrameSink*> sinks = machine_clock.sinks;
            for (FrameSink* sink : sinks) sink->OnHeldFrame();
            continue;
        }
        const auto next_scan_ns = int64_t(double(scans + 1) * period_ns);
        Sleep(std::clamp<int64_t>(next_scan_ns - held_ns, 1, machine_clock.idle_every_ns));
    }
    machine_clock.held_scans = 0;
}

// Real speed, in a wait: sleeps until the wall clock is within the allowance
// of `time_ns`, in short slices when a sink wants to take host events meanwhile.
void SleepUntil(int64_t time_ns) {
    while (!machine_clock.power_off) {
        const int64_t early = time_ns - machine_clock.ahead_ns - WallNowVirtual();
        if (early <= 0) return;
        Sleep(machine_clock.sinks.empty() ? early : std::min(early, machine_clock.idle_every_ns));
        CallIdle();
        if (machine_clock.held) Hold();
    }
}

// Fast speed, in a wait: a host that sleeps the machine its own way (a page,
// which must get control back to draw and take input) gets a zero sleep now
// and then. Virtual time does not notice.
void YieldNowAndThen() {
    if (!machine_clock.sleep) return;
    const int64_t now = HostNs();
    if (now - machine_clock.last_yield < kYieldEveryNs) return;
    machine_clock.last_yield = now;
    machine_clock.sleep(0);
    CallIdle();
    if (machine_clock.held) Hold();
}

// paced: each event waits for its wall time first (real speed, in a wait).
void RunEventsUpTo(int64_t target, bool paced) {
    while (!machine_clock.power_off) {
        if (machine_clock.held) {   // the event before brought the Pause key
            Hold();
            continue;
        }
        const int64_t timer = machine_clock.timers.empty() ? kNever : machine_clock.timers.begin()->first;
        const int64_t until = machine_clock.until_ns >= 0 ? machine_clock.until_ns : kNever;
        const int64_t next = std::min({timer, machine_clock.next_retrace_ns, until});
        if (next > target) break;
        if (paced && next - machine_clock.ahead_ns > WallNowVirtual()) {
            SleepUntil(next);
            continue;   // a host event taken while asleep may have changed what is next
        }
        if (until == next) {   // before anything else due at that moment
            detail::clock_time.now_ns = std::max(detail::clock_time.now_ns, until);
            char reason[64];
            std::snprintf(reason, sizeof reason, ": powered off at %.3f s of virtual time", double(until) / 1e9);
            RequestPowerOff(124, machine_clock.name + reason);
            break;
        }
        if (timer <= machine_clock.next_retrace_ns) {
            auto node = machine_clock.timers.extract(machine_clock.timers.begin());
            detail::clock_time.now_ns = std::max(detail::clock_time.now_ns, node.key());
            node.mapped()();
        } else {
            FireRetrace();
        }
    }
    if (!machine_clock.power_off) detail::clock_time.now_ns = std::max(detail::clock_time.now_ns, target);
}

void UpdateQuietTime() {
    const int64_t timer = machine_clock.timers.empty() ? kNever : machine_clock.timers.begin()->first;
    const int64_t until = machine_clock.until_ns >= 0 ? machine_clock.until_ns : kNever;
    const int64_t quiet = std::min({timer, machine_clock.next_retrace_ns, until});
    detail::clock_time.quiet_until_ns = machine_clock.power_off || machine_clock.held || detail::KeyWaiting() ? 0 : quiet;
}

}  // namespace

namespace detail {

ClockTime clock_time;

void ClockReset(const MachineConfig& config) {
    detail::clock_time.now_ns = config.start_ns;
    machine_clock.speed = config.speed;
    machine_clock.until_ns = config.until_ns;
    machine_clock.name = config.name;
    machine_clock.sleep = config.sleep;
    machine_clock.wall = config.wall_ns;
    machine_clock.ahead_ns = std::max<int64_t>(config.ahead_ns, 0);
    machine_clock.idle_every_ns = std::max<int64_t>(config.idle_every_ns, 1);
    machine_clock.wall_paused = false;
    machine_clock.held = false;
    machine_clock.held_scans = 0;
    machine_clock.frames = 0;
    machine_clock.timers.clear();
    machine_clock.power_off = false;
    machine_clock.power_off_code = 0;
    machine_clock.next_retrace_k = 1;
    machine_clock.next_retrace_ns = kNever;
    detail::clock_time.quiet_until_ns = 0;
    StartWallClock();
}

void SinksReset() { machine_clock.sinks.clear(); }

int64_t Now() { return detail::clock_time.now_ns; }

void SetHeld(bool held) {
    SetWallStill(machine_clock.held, held);
    UpdateQuietTime();
}

bool Held() { return machine_clock.held; }

uint64_t ScanOutFrames() { return machine_clock.frames + machine_clock.held_scans; }

bool PowerOffPending() { return machine_clock.power_off; }

void StartWallClock() {
    machine_clock.wall_origin = HostNs();
    machine_clock.paused_at = machine_clock.wall_origin;
    machine_clock.last_yield = machine_clock.wall_origin;
    machine_clock.wall_origin_virtual_ns = detail::clock_time.now_ns;
}

void RetraceScheduleChanged() {
    machine_clock.next_retrace_k = NextRetraceIndex(detail::clock_time.now_ns);
    machine_clock.next_retrace_ns = RetraceStart(machine_clock.next_retrace_k);
    UpdateQuietTime();
}

void ThrowIfPowerOff() {
    if (machine_clock.power_off) throw ProgramEnd{machine_clock.power_off_code};
}

void AdvanceTo(int64_t time_ns) {
    int64_t target = std::max(time_ns, detail::clock_time.now_ns);
    const bool real = machine_clock.speed == Speed::Real;
    if (real) {
        const int64_t wall = WallNowVirtual();
        if (wall - target > kStallNs) target = wall;
    }
    RunEventsUpTo(target, real);
    if (real) {
        SleepUntil(target);
    } else {
        YieldNowAndThen();
    }
    UpdateQuietTime();
    ThrowIfPowerOff();
}

void SpendSlow(int64_t cost_ns) {
    ThrowIfPowerOff();
    const int64_t target = detail::clock_time.now_ns + cost_ns;
    RunEventsUpTo(target, false);
    UpdateQuietTime();
    ThrowIfPowerOff();
}

int64_t NextEventTime() {
    int64_t next = machine_clock.next_retrace_ns;
    if (!machine_clock.timers.empty()) next = std::min(next, machine_clock.timers.begin()->first);
    if (machine_clock.until_ns >= 0) next = std::min(next, std::max(machine_clock.until_ns, detail::clock_time.now_ns));
    return next;
}

}  // namespace detail

void AddFrameSink(FrameSink* sink) {
    if (std::find(machine_clock.sinks.begin(), machine_clock.sinks.end(), sink) == machine_clock.sinks.end()) machine_clock.sinks.push_back(sink);
}

void RemoveFrameSink(FrameSink* sink) { std::erase(machine_clock.sinks, sink); }

void ScheduleAt(int64_t time_ns, std::function<void()> action) {
    if (time_ns <= detail::clock_time.now_ns) {
        action();
        return;
    }
    machine_clock.timers.emplace(time_ns, std::move(action));
    UpdateQuietTime();
}

void RequestPowerOff(int exit_code, std::string reason) {
    if (machine_clock.power_off) return;
    machine_clock.power_off = true;
    machine_clock.power_off_code = exit_code;
    detail::clock_time.quiet_until_ns = 0;
    if (!reason.empty()) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        std::fflush(stderr);
    }
}

void PauseWallClock() { SetWallStill(machine_clock.wall_paused, true); }

void ResumeWallClock() { SetWallStill(machine_clock.wall_paused, false); }

bool WallClockPaused() { return machine_clock.wall_paused; }

int64_t WallClockNs() { return WallNowVirtual(); }

bool Paused() { return machine_clock.held; }

int64_t NowNs() { return detail::clock_time.now_ns; }

uint64_t FramesShown() { return machine_clock.frames; }

}  // namespace pc
