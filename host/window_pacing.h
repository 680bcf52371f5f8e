// window_pacing.h -- the window's log of presented frames and its summary; read by the benchmarks and tests
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host {

// One frame put on screen.
struct PresentRecord {
    uint64_t frame_number = 0;   // the machine's retrace count
    int64_t frame_time_ns = 0;   // virtual time of that retrace
    int64_t host_ns = 0;         // host steady clock when the present returned
};

// The window appends each present (up to an hour's worth); TakePresents
// hands the log over and empties it.
void RecordPresent(const PresentRecord& record);
std::vector<PresentRecord> TakePresents();

struct PacingSummary {
    size_t presents = 0;
    double median_interval_ms = 0;
    double p99_interval_ms = 0;
    double max_interval_ms = 0;
    uint64_t skipped = 0;       // frames never presented between two presents
    uint64_t shown_twice = 0;   // presents of the same frame again, or gaps of over 1.5 frame periods
};

// frame_period_ns: the machine's frame period, which a smooth show presents at.
PacingSummary SummarizePacing(std::span<const PresentRecord> presents, int64_t frame_period_ns);

// The renderer the window draws with ("opengl", "software", ...); empty
// before it has one. Set by the window.
void NoteWindowRenderer(const std::string& name);
std::string WindowRenderer();

// What a bare SDL loop costs, to hold the window against: a 640 x 480
// streaming texture filled and presented at `hz` for `seconds`, in a window
// of the size the show's window opens at, drawn by `renderer` (empty: the one
// SDL picks). False and a reason without a display or without SDL.
struct BareLoopFigures {
    double cpu_seconds = 0;    // this process, all threads
    double wall_seconds = 0;
    size_t presents = 0;
    std::string renderer;
};
bool RunBareLoop(double seconds, double hz, const std::string& renderer, BareLoopFigures& figures,
                 std::string& error);

}  // namespace host
