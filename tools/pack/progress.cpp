// progress.cpp -- lines on standard error while a pack takes long
#include "tools/pack/progress.h"

namespace pack {

// Keeps short runs silent and reports steps once a quiet period has passed. A watcher thread waits
// for that moment, then prints the current step and sets the flag that makes Step print directly.
// One mutex guards the state they share; Finish reads the flag unlocked, so it joins the watcher
// through Stop first.
Progress::Progress(std::FILE* out, std::chrono::milliseconds quiet_for)
    : out_(out), start_(Clock::now()), speak_at_(start_ + quiet_for) {
    if (out_) watcher_ = std::thread([this] { Watch(); });
}

Progress::~Progress() { Stop(); }

void Progress::Watch() {
    std::unique_lock guard(lock_);
    if (changed_.wait_until(guard, speak_at_, [this] { return stopped_; })) return;
    speaking_ = true;
    if (!step_.empty()) Say(step_);
}

void Progress::Say(const std::string& what) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    std::fprintf(out_, "velmora-pack: %s (%.1f s so far)\n", what.c_str(), seconds);
    std::fflush(out_);
}

void Progress::Step(std::string what) {
    std::lock_guard guard(lock_);
    step_ = std::move(what);
    if (speaking_) Say(step_);
}

void Progress::Finish() {
    Stop();
    if (!speaking_) return;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    std::fprintf(out_, "velmora-pack: done in %.1f s\n", seconds);
    std::fflush(out_);
}

void Progress::Stop() {
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
    }
    changed_.notify_all();
    // Finish and the destructor both come here; after the first join the thread is no longer
    // joinable.
    if (watcher_.joinable()) watcher_.join();
}

}  // namespace pack
