// record_bench.cpp -- headless recording of the show: frames per second and the size of a minute
//
// Each run is the built velmora.EXE recording from power-on to a virtual time.
// The ticker's own rate comes from the difference of two runs (to 10 s, when
// the ticker has just started, and to 70 s), so the fade-in does not count.
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kGraphicsHz = 25'175'000.0 / (800.0 * 525.0);

struct Recording {
    double wall_s = 0;
    uintmax_t bytes = 0;
};

// A folder with a copy of velmora.EXE, its drive, and the recordings.
struct Folder {
    fs::path dir = fs::temp_directory_path() / ("velmora_record_bench_" + std::to_string(getpid()));
    Folder() {
        fs::create_directories(dir);
        fs::copy_file(fs::path(VELMORA_BINARY_DIR) / "velmora.EXE", dir / "velmora.EXE",
                      fs::copy_options::overwrite_existing);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

fs::path ShowFolder() {
    static const Folder folder;
    return folder.dir;
}

uintmax_t SizeOf(const fs::path& path) {
    if (!fs::is_directory(path)) return fs::exists(path) ? fs::file_size(path) : 0;
    uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(path)) total += entry.file_size();
    return total;
}

// Records the show from power-on to `until_s` of virtual time.
Recording RecordUntil(const std::string& target, bool lossless, double until_s) {
    const fs::path dir = ShowFolder();
    fs::remove_all(dir / target);
    char until[32];
    std::snprintf(until, sizeof until, "--until=%.3f", until_s);
    std::vector<std::string> args = {(dir / "velmora.EXE").string(), "--display=headless", until,
                                     "--record=" + (dir / target).string()};
    if (lossless) args.push_back("--lossless");
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (!freopen("/dev/null", "w", stderr)) _exit(250);
        execv(argv[0], argv.data());
        _exit(251);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Recording r;
    r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.bytes = SizeOf(dir / target);
    return r;
}

void BM_RecordTicker(benchmark::State& state, const char* target, double to_s, bool first_minute,
                     bool lossless = false) {
    constexpr double kFromS = 10;
    for (auto _ : state) {
        const Recording start = RecordUntil(target, lossless, kFromS);
        const Recording end = RecordUntil(target, lossless, to_s);
        const double wall_s = end.wall_s - start.wall_s;
        state.SetIterationTime(wall_s);
        const double seconds = to_s - kFromS;
        state.counters["ticker_frames_per_s"] = seconds * kGraphicsHz / wall_s;
        state.counters["ticker_MB_per_minute"] = double(end.bytes - start.bytes) / 1e6 * 60.0 / seconds;
        if (first_minute) state.counters["first_minute_MB"] = double(RecordUntil(target, lossless, 60).bytes) / 1e6;
    }
    fs::remove_all(ShowFolder() / target);
}
BENCHMARK_CAPTURE(BM_RecordTicker, mp4, "show.mp4", 70, true)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RecordTicker, mkv_lossless, "show.mkv", 70, true, true)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RecordTicker, gif, "show.gif", 70, true)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
// PNGs: 10 s of ticker, 600 files.
BENCHMARK_CAPTURE(BM_RecordTicker, png_directory, "frames/", 20, false)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
