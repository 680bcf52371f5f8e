// key_script.cpp -- the keys of --keys, a Pause and the key that resumes it
#include "host/key_script.h"

#include <algorithm>
#include <utility>

namespace host {

KeyScript::KeyScript(std::vector<ScheduledKey> keys, bool real) : keys_(std::move(keys)), real_(real) {
    // Keys with equal times keep their order in the list: with 0:Pause,0:Esc the Esc still follows
    // the Pause and resumes it. UnresumedPause and Arm both pair neighbours, so they rely on this
    // order.
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const ScheduledKey& a, const ScheduledKey& b) { return a.time_ns < b.time_ns; });
}

const ScheduledKey* KeyScript::UnresumedPause() const {
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (!keys_[i].key.pause) continue;
        if (i + 1 == keys_.size()) return &keys_[i];
        ++i;   // the key that resumes
    }
    return nullptr;
}

void KeyScript::Arm(int64_t start_ns) {
    // Drops a resume still waiting from a round that ended while paused, so that its key is not
    // typed into the next round.
    resume_.reset();
    for (size_t i = 0; i < keys_.size(); ++i) {
        const ScheduledKey& k = keys_[i];
        if (!k.key.pause || i + 1 == keys_.size()) {
            pc::ScheduleKey(start_ns + k.time_ns, k.key);
            continue;
        }
        const ScheduledKey& next = keys_[++i];
        // A Pause at 2 s followed by a key at 5 s gives a wait_ns of 3 s, counted on the host's
        // clock from the moment the Pause is pushed.
        pc::ScheduleAt(start_ns + k.time_ns,
                       [this, pause = k.key, resume = next.key, wait_ns = next.time_ns - k.time_ns] {
                           pc::PushKey(pause);
                           resume_ = Resume{resume, std::chrono::steady_clock::now() + std::chrono::nanoseconds(wait_ns)};
                       });
    }
}

void KeyScript::OnIdle(int64_t) {
    if (!resume_) return;
    if (!pc::Paused()) {   // resumed by another key (one typed in the window)
        resume_.reset();
        return;
    }
    if (real_ && std::chrono::steady_clock::now() < resume_->at) return;
    const pc::Keystroke key = resume_->key;
    resume_.reset();
    pc::PushKey(key);
}

}  // namespace host
