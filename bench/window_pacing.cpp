// window_pacing.cpp -- the benchmark's present log and the pacing figures taken from it
#include "bench/window_pacing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace bench {

namespace {

constexpr size_t kMaxRecords = 60 * 60 * 60;

double Percentile(const std::vector<int64_t>& sorted, double fraction) {
    // Nearest rank: the smallest value with at least `fraction` of all at or below it.
    const size_t rank = size_t(std::ceil(fraction * double(sorted.size())));
    return double(sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1]) / 1e6;
}

}  // namespace

void PresentLog::OnRenderer(std::string_view name) {
    std::lock_guard guard(lock_);
    renderer_ = name;
}

void PresentLog::OnPresent(const PresentRecord& record) {
    std::lock_guard guard(lock_);
    if (records_.size() < kMaxRecords) records_.push_back(record);
}

std::vector<PresentRecord> PresentLog::Take() {
    std::lock_guard guard(lock_);
    return std::exchange(records_, {});
}

std::string PresentLog::Renderer() {
    std::lock_guard guard(lock_);
    return renderer_;
}

PacingSummary SummarizePacing(std::span<const PresentRecord> presents, int64_t frame_period_ns) {
    PacingSummary summary;
    summary.presents = presents.size();
    if (presents.size() < 2) return summary;
    std::vector<int64_t> intervals;
    intervals.reserve(presents.size() - 1);
    for (size_t i = 1; i < presents.size(); ++i) {
        const PresentRecord& before = presents[i - 1];
        const PresentRecord& now = presents[i];
        const int64_t interval = now.host_ns - before.host_ns;
        intervals.push_back(interval);
        if (now.frame_number <= before.frame_number) {
            ++summary.shown_twice;
        } else {
            summary.skipped += now.frame_number - before.frame_number - 1;
            // A late present leaves the frame before it up for another refresh.
            if (2 * interval > 3 * frame_period_ns) ++summary.shown_twice;
        }
    }
    std::sort(intervals.begin(), intervals.end());
    summary.median_interval_ms = Percentile(intervals, 0.5);
    summary.p99_interval_ms = Percentile(intervals, 0.99);
    summary.max_interval_ms = double(intervals.back()) / 1e6;
    return summary;
}

}  // namespace bench
