// progress.h -- lines on standard error while a pack takes long; used by velmora_pack.cpp
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace pack {

// Quiet for a run shorter than `quiet_for`. Once that has passed, a line for
// the step under way, one for each step begun later, and at Finish the total:
//   velmora-pack: converting photo.jpg (1.0 s so far)
//   velmora-pack: done in 2.3 s
// A run that ends without Finish (a failure) ends without the last line.
// With no `out` it says nothing.
class Progress {
public:
    Progress(std::FILE* out, std::chrono::milliseconds quiet_for);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Step(std::string what);
    void Finish();

private:
    using Clock = std::chrono::steady_clock;
    void Watch();
    void Say(const std::string& what);   // under lock_
    void Stop();

    std::FILE* out_;
    const Clock::time_point start_;
    const Clock::time_point speak_at_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::string step_;
    bool speaking_ = false;
    bool stopped_ = false;
    std::thread watcher_;
};

}  // namespace pack
