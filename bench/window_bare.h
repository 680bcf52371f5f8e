// window_bare.h -- a bare SDL presenting loop, the yardstick for the window's host CPU; used by window_bench.cpp
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// What a bare SDL loop costs, to hold the window against: a 640 x 480
// streaming texture filled and presented at `hz` for `seconds`, in a window
// of the size the show's window opens at, drawn by `renderer` (empty: the one
// SDL picks). False and a reason without a display or without SDL
// (window_bare.cpp or window_bare_none.cpp, as CMake finds SDL2).
struct BareLoopFigures {
    double cpu_seconds = 0;    // this process, all threads
    double wall_seconds = 0;
    size_t presents = 0;
    std::string renderer;
};
bool RunBareLoop(double seconds, double hz, const std::string& renderer, BareLoopFigures& figures,
                 std::string& error);

}  // namespace bench
