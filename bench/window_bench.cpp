// window_bench.cpp -- the show in a window in real time: frame pacing over the ticker, host CPU
// against a bare SDL loop, and the time to the first frame on screen. Needs a display (the
// report script tools/window_report.sh starts Xvfb when there is none).
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "bench/window_bare.h"
#include "bench/window_pacing.h"
#include "host/front_end.h"
#include "host/window_observer.h"
#include "pc/virtual/machine.h"
#include "show/resource_base.h"
#include "show/run_show.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;
// The ticker runs from about 10 s of virtual time on (the picture's decode
// and fade-in come first); twenty seconds of it are measured.
constexpr int64_t kTickerFrom = 11 * kSecond;
constexpr int64_t kTickerTo = 31 * kSecond;
constexpr int64_t kFramePeriod = kSecond * 1001 / 60000;   // 640 x 480 at 59.94 Hz

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Host CPU and wall time at the first retraces at or after two virtual times.
class CpuMeter : public pc::FrameSink {
public:
    void OnRetrace(uint64_t, int64_t time_ns) override {
        if (!started_ && time_ns >= kTickerFrom) {
            started_ = true;
            // The fade-in is done by now: the stored picture's palette has
            // hundreds of colours, a show that read no picture a few.
            const auto dac = pc::DacRegisters();
            std::set<uint32_t> colours;
            for (size_t i = 0; i + 2 < dac.size(); i += 3) colours.insert(uint32_t(dac[i]) << 16 | dac[i + 1] << 8 | dac[i + 2]);
            picture_shown_ = colours.size() >= 16;
            cpu_from_ = ProcessCpuSeconds();
            wall_from_ = SteadyNs();
        } else if (started_ && !ended_ && time_ns >= kTickerTo) {
            ended_ = true;
            cpu_seconds = ProcessCpuSeconds() - cpu_from_;
            wall_seconds = double(SteadyNs() - wall_from_) / 1e9;
        }
    }
    bool ended() const { return ended_; }
    bool picture_shown() const { return picture_shown_; }
    double cpu_seconds = 0, wall_seconds = 0;

private:
    bool started_ = false, ended_ = false, picture_shown_ = false;
    double cpu_from_ = 0;
    int64_t wall_from_ = 0;
};

// The show in this process reads its block where the built velmora.EXE's
// mark says, as the page does for a show file: this executable's own mark was
// never packed.
bool TakeBuiltShowsBase(std::string& why) {
    std::ifstream in(std::string(VELMORA_BINARY_DIR) + "/velmora.EXE", std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const FoundBaseMarks marks = FindBaseMarks(file);
    if (marks.count != 1 || marks.packed == 0) {
        why = "the built velmora.EXE holds no packed show";
        return false;
    }
    SetResourceBase(marks.base);
    return true;
}

void BM_WindowTicker(benchmark::State& state) {
    for (auto _ : state) {
        std::string base_why;
        if (!TakeBuiltShowsBase(base_why)) {
            state.SkipWithError(base_why.c_str());
            return;
        }
        bench::PresentLog log;
        host::SetWindowObserver(&log);
        std::string why;
        const int64_t start_ns = SteadyNs();
        if (!host::WindowAvailable(why)) {
            host::SetWindowObserver(nullptr);
            state.SkipWithError(("no window: " + why).c_str());
            return;
        }
        auto window = host::MakeWindow({}, why);
        if (!window) {
            host::SetWindowObserver(nullptr);
            state.SkipWithError(("no window: " + why).c_str());
            return;
        }
        pc::MachineConfig config;
        config.drive = VELMORA_BINARY_DIR;   // the show reads the built velmora.EXE
        config.speed = pc::Speed::Real;
        config.until_ns = kTickerTo + kSecond / 10;
        pc::PowerOn(config);
        CpuMeter meter;
        pc::AddFrameSink(window.get());
        pc::AddFrameSink(&meter);
        pc::RunProgram([] { RunShow(); });
        pc::RemoveFrameSink(&meter);
        pc::RemoveFrameSink(window.get());
        window->Finish(0);
        window.reset();
        host::SetWindowObserver(nullptr);

        const std::vector<host::PresentRecord> presents = log.Take();
        if (presents.empty() || !meter.ended()) {
            state.SkipWithError("the window presented nothing, or the run ended early");
            return;
        }
        if (!meter.picture_shown()) {
            state.SkipWithError("the show's picture was not on screen when the ticker was measured");
            return;
        }
        std::vector<host::PresentRecord> ticker;
        for (const host::PresentRecord& p : presents) {
            if (p.frame_time_ns >= kTickerFrom && p.frame_time_ns < kTickerTo) ticker.push_back(p);
        }
        const bench::PacingSummary pacing = bench::SummarizePacing(ticker, kFramePeriod);

        const std::string renderer = log.Renderer();
        bench::BareLoopFigures bare;
        if (!bench::RunBareLoop(double(kTickerTo - kTickerFrom) / 1e9, 60000.0 / 1001.0, renderer, bare, why)) {
            state.SkipWithError(("bare loop: " + why).c_str());
            return;
        }
        const double window_core = meter.cpu_seconds / meter.wall_seconds;
        const double bare_core = bare.cpu_seconds / bare.wall_seconds;

        state.counters["first_frame_ms"] = double(presents.front().host_ns - start_ns) / 1e6;
        state.counters["presents"] = double(pacing.presents);
        state.counters["median_ms"] = pacing.median_interval_ms;
        state.counters["p99_ms"] = pacing.p99_interval_ms;
        state.counters["max_ms"] = pacing.max_interval_ms;
        state.counters["skipped"] = double(pacing.skipped);
        state.counters["shown_twice"] = double(pacing.shown_twice);
        state.counters["window_core"] = window_core;
        state.counters["bare_core"] = bare_core;
        state.counters["cpu_ratio"] = bare_core > 0 ? window_core / bare_core : 0;
        state.SetLabel("renderer " + renderer + ", bare loop " + bare.renderer + " with " +
                       std::to_string(bare.presents) + " presents");
    }
}
BENCHMARK(BM_WindowTicker)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
