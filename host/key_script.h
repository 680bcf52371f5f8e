// key_script.h -- the keys of --keys typed into the machine, as a person would; used by the session and the page
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "host/options.h"
#include "pc/virtual/machine.h"

namespace host {

// Each key at its virtual time, except that a Pause holds the machine, where
// no virtual time passes, so the key after it in the list (in time order) is
// the one that resumes: at once at fast speed, at real speed once the host
// has waited the time between the two. A sink: add it after each pc::PowerOn.
class KeyScript : public pc::FrameSink {
public:
    KeyScript(std::vector<ScheduledKey> keys, bool real);

    // The first Pause with no key after it to resume, if any.
    const ScheduledKey* UnresumedPause() const;

    // After each pc::PowerOn at `start_ns`: every round gets the same keys.
    void Arm(int64_t start_ns);

    void OnRetrace(uint64_t, int64_t) override {}
    void OnIdle(int64_t now_ns) override;

private:
    struct Resume {
        pc::Keystroke key;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<ScheduledKey> keys_;
    bool real_;
    std::optional<Resume> resume_;
};

}  // namespace host
