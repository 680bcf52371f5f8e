// window_pacing.cpp -- the present log and the pacing figures taken from it
#include "host/window_pacing.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace host {

namespace {

// Keeps a log of presents and the renderer's name behind one mutex, and turns a series of presents
// into pacing figures. Recording and taking may happen on different threads, since each access
// holds the lock. SummarizePacing uses only the records passed to it, which must be in present
// order.
constexpr size_t kMaxRecords = 60 * 60 * 60;

struct {
    std::mutex lock;
    std::vector<PresentRecord> records;
    std::string renderer;
} present_log;

// Takes nanoseconds sorted ascending, at least one value, and returns milliseconds. For 10 values,
// 0.99 gives rank 10, the largest.
double Percentile(const std::vector<int64_t>& sorted, double fraction) {
    // Nearest rank: the smallest value with at least `fraction` of all at or below it.
    const size_t rank = size_t(std::ceil(fraction * double(sorted.size())));
    return double(sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1]) / 1e6;
}

}  // namespace

void RecordPresent(const PresentRecord& record) {
    std::lock_guard guard(present_log.lock);
    // A full log keeps its oldest records and drops new ones until TakePresents empties it.
    if (present_log.records.size() < kMaxRecords) present_log.records.push_back(record);
}

std::vector<PresentRecord> TakePresents() {
    std::lock_guard guard(present_log.lock);
    return std::exchange(present_log.records, {});
}

void NoteWindowRenderer(const std::string& name) {
    std::lock_guard guard(present_log.lock);
    present_log.renderer = name;
}

std::string WindowRenderer() {
    std::lock_guard guard(present_log.lock);
    return present_log.renderer;
}

PacingSummary SummarizePacing(std::span<const PresentRecord> presents, int64_t frame_period_ns) {
    PacingSummary summary;
    summary.presents = presents.size();
    // A single present has no interval, so the other figures stay 0.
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
            // Frame 10 followed by 13 skips 2; the branch above keeps this unsigned subtraction
            // from wrapping.
            summary.skipped += now.frame_number - before.frame_number - 1;
            // A late present leaves the frame before it up for another refresh.
            if (2 * interval > 3 * frame_period_ns) ++summary.shown_twice;
        }
    }
    // Sorting waits until the loop has paired each interval with its frames; afterwards the last
    // one is the longest.
    std::sort(intervals.begin(), intervals.end());
    summary.median_interval_ms = Percentile(intervals, 0.5);
    summary.p99_interval_ms = Percentile(intervals, 0.99);
    summary.max_interval_ms = double(intervals.back()) / 1e6;
    return summary;
}

}  // namespace host
