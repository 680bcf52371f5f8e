// stall_time.h -- how long a pipe, a FIFO or an encoder may give or take nothing before it is given up;
// velmora.EXE's recordings and velmora-pack's inputs
#pragma once

#include <cstdlib>

namespace host {

// 30 s, or the milliseconds in VELMORA_STALL_MS, which the tests set.
inline int StallMilliseconds() {
    constexpr int kStallMs = 30'000;
    const char* setting = std::getenv("VELMORA_STALL_MS");
    const int ms = setting ? std::atoi(setting) : 0;
    return ms > 0 ? ms : kStallMs;
}

}  // namespace host
