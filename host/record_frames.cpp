// record_frames.cpp -- scaling and timing shared by the recorders
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/record.h"

namespace host::record {

// Scales frames to the output size, times them for video and GIF, searches $PATH and names
// numbered PNGs. The two clocks keep state between calls and need times that do not go backwards.
// The video clock answers for the previous frame, whose length is known only when the next
// arrives; the GIF clock answers for the frame it is given.
void ScaleToOutput(const pc::Frame& in, pc::Frame& out) {
    out.width = kWidth;
    out.height = kHeight;
    out.pixels.resize(size_t(kWidth) * kHeight);
    if (in.width == kWidth && in.height == kHeight && in.pixels.size() == out.pixels.size()) {
        out.pixels = in.pixels;
        return;
    }
    if (in.width <= 0 || in.height <= 0 || in.pixels.size() < size_t(in.width) * size_t(in.height)) {
        // A frame without enough pixels comes out black, as out may still hold an earlier picture.
        std::fill(out.pixels.begin(), out.pixels.end(), 0u);
        return;
    }
    int columns[kWidth];
    for (int x = 0; x < kWidth; ++x) columns[x] = int(int64_t(x) * in.width / kWidth);
    for (int y = 0; y < kHeight; ++y) {
        const uint32_t* src = in.pixels.data() + size_t(int64_t(y) * in.height / kHeight) * size_t(in.width);
        uint32_t* dst = out.pixels.data() + size_t(y) * kWidth;
        for (int x = 0; x < kWidth; ++x) dst[x] = src[columns[x]];
    }
}

int VideoTimeline::Push(int64_t time_ns, bool anchor) {
    const int64_t t = time_ns * 3;
    if (!started_) {
        started_ = true;
        pending_third_ns_ = base_third_ns_ = t;
        base_slot_ = next_slot_ = 0;
        return 0;
    }
    // An anchor frame needs its own slot: the held frame takes the slots that
    // are nearer to it than to the anchor's, or that lie in a gap before it.
    const int64_t limit = anchor ? t - kVideoPeriodThirdNs / 2 : pending_third_ns_ + (t - pending_third_ns_) / 2;
    // Sampled frames at 0, 14.27 and 28.54 ms give limits of 7.13 and 21.40 ms: slot 0 (0 ms) goes
    // to the first, slot 1 (16.68 ms) to the second.
    int count = 0;
    while (SlotThirdNs(next_slot_) < limit) {
        ++next_slot_;
        ++count;
    }
    // Later slots count from the anchor's own time, so small rate differences do not add up.
    if (anchor) {
        base_third_ns_ = t;
        base_slot_ = next_slot_;
    }
    pending_third_ns_ = t;
    return count;
}

int VideoTimeline::Finish() {
    if (!started_) return 0;
    started_ = false;
    return 1;
}

bool GifClock::Take(int64_t time_ns, int64_t& centiseconds) {
    if (!started_) {
        started_ = true;
        first_ns_ = last_taken_ns_ = time_ns;
        centiseconds = 0;
        return true;
    }
    // The gap runs from the last kept frame: at 59.94 Hz the one at 16.68 ms is dropped, the one
    // at 33.37 ms kept as 3 hundredths.
    if (time_ns - last_taken_ns_ < kMinGapNs) return false;
    last_taken_ns_ = time_ns;
    centiseconds = Centiseconds(time_ns);
    return true;
}

std::string FindOnPath(std::string_view program) {
    const char* env = std::getenv("PATH");
    const std::string path = env ? env : "/bin:/usr/bin";   // what execvp assumes without PATH
    size_t start = 0;
    // With <=, a trailing colon still yields a last empty entry, which means the current
    // directory.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string candidate = end == start ? std::string(".") : path.substr(start, end - start);
        candidate += '/';
        candidate += program;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

std::string PngName(uint64_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(index));
    return name;
}

}  // namespace host::record
