// window_observer.h -- a hook on what the window draws: its renderer and each present; installed by the benchmark
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

// One frame put on screen.
struct PresentRecord {
    uint64_t frame_number = 0;   // the machine's retrace count
    int64_t frame_time_ns = 0;   // virtual time of that retrace
    int64_t host_ns = 0;         // host steady clock when the present returned
};

// Called on the window's own thread. The program installs none;
// bench/window_bench.cpp installs a log to measure the pacing.
class WindowObserver {
public:
    virtual ~WindowObserver() = default;
    // The renderer the window draws with ("opengl", "software", ...).
    virtual void OnRenderer(std::string_view name) = 0;
    virtual void OnPresent(const PresentRecord& record) = 0;
};

// nullptr removes it. Install before WindowAvailable; remove after the window is gone.
void SetWindowObserver(WindowObserver* observer);
WindowObserver* CurrentWindowObserver();

}  // namespace host
