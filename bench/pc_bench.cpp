// pc_bench.cpp -- what the virtual PC costs the host: a polling program at real and
// fast speed, and the scan-out of one frame
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "pc/bios.h"
#include "pc/virtual/machine.h"
#include "pc/memory.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void SetMode101() {
    pc::Regs r;
    r.ax = 0x4F02, r.bx = 0x0101;
    pc::Int10(r);
}

void WaitRetrace() {
    while (pc::In(0x3DA) & 8) {
    }
    while (!(pc::In(0x3DA) & 8)) {
    }
}

// What a window asks of the machine: the host's events while it sleeps.
struct IdleSink : pc::FrameSink {
    void OnRetrace(uint64_t, int64_t) override {}
    void OnIdle(int64_t now_ns) override { benchmark::DoNotOptimize(now_ns); }
};

// A program that does nothing but wait for retraces, for `seconds` of virtual time.
void PollFor(pc::Speed speed, int64_t seconds, bool with_sink = false) {
    pc::MachineConfig config;
    config.speed = speed;
    pc::PowerOn(config);
    IdleSink sink;
    if (with_sink) pc::AddFrameSink(&sink);
    pc::RunProgram([&] {
        SetMode101();
        while (pc::NowNs() < seconds * 1'000'000'000) WaitRetrace();
    });
    pc::RemoveFrameSink(&sink);
}

// Aim: under 2% of one core per second of virtual time. With a sink the
// machine wakes every 2 ms to call OnIdle, as it does under a window.
void BM_RealSpeedRetracePolling(benchmark::State& state) {
    double cpu = 0, virtual_s = 0;
    for (auto _ : state) {
        const double before = CpuSeconds();
        PollFor(pc::Speed::Real, 1, state.range(0) != 0);
        cpu += CpuSeconds() - before;
        virtual_s += 1;
    }
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / virtual_s;
}
BENCHMARK(BM_RealSpeedRetracePolling)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"idle_sink"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Aim: over 1000 virtual seconds per wall second.
void BM_FastSpeedRetracePolling(benchmark::State& state) {
    double wall = 0, virtual_s = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        PollFor(pc::Speed::Fast, 600);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        virtual_s += 600;
    }
    state.counters["virtual_s_per_wall_s"] = virtual_s / wall;
}
BENCHMARK(BM_FastSpeedRetracePolling)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scan-out runs for every frame a window shows or a recording keeps.
void BM_RenderFrame(benchmark::State& state) {
    pc::PowerOn(pc::MachineConfig{});
    const bool graphics = state.range(0) != 0;
    pc::RunProgram([&] {
        if (graphics) SetMode101();
        for (uint16_t i = 0; i < 0xFFFF; ++i) pc::PokeByte(pc::FarPtr{graphics ? uint16_t(0xA000) : uint16_t(0xB800), i}, uint8_t(i * 7));
    });
    pc::Frame frame;
    for (auto _ : state) {
        pc::RenderFrame(frame);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frame.pixels.size()));
}
BENCHMARK(BM_RenderFrame)->Arg(0)->Arg(1)->ArgNames({"graphics"})->Unit(benchmark::kMicrosecond);

}  // namespace
