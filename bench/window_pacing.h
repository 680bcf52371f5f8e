// window_pacing.h -- the benchmark's log of the window's presents, and the pacing figures taken from it
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "host/window_observer.h"

namespace bench {

using host::PresentRecord;

// Installed with host::SetWindowObserver: keeps each present (up to an hour's
// worth) and the renderer's name. Take hands the log over and empties it.
class PresentLog final : public host::WindowObserver {
public:
    void OnRenderer(std::string_view name) override;
    void OnPresent(const PresentRecord& record) override;
    std::vector<PresentRecord> Take();
    std::string Renderer();

private:
    std::mutex lock_;
    std::vector<PresentRecord> records_;
    std::string renderer_;
};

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

}  // namespace bench
