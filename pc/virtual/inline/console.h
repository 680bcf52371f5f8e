// inline/console.h -- the virtual PC's inline keyboard poll
//
// KeyPressed is inline here, as the picture decoder polls once per code:
// while the clock is quiet no key waits, and the poll is its time only.
#pragma once

#include <cstdint>

namespace pc {

namespace detail {
// The virtual time, and until when nothing falls due and no key waits:
// before quiet_until_ns a machine call's cost is a plain addition. The clock
// keeps it; it is here for KeyPressed's fast path.
struct ClockTime {
    int64_t now_ns = 0;
    int64_t quiet_until_ns = 0;
};
extern ClockTime clock_time;
inline constexpr int64_t kKeyPollNs = 1'000;
bool KeyPressedSlow();
}  // namespace detail

inline bool KeyPollQuiet() {
    const int64_t target = detail::clock_time.now_ns + detail::kKeyPollNs;
    if (target < detail::clock_time.quiet_until_ns) [[likely]] {
        detail::clock_time.now_ns = target;
        return true;
    }
    return false;
}

inline bool KeyPressed() {
    if (KeyPollQuiet()) [[likely]] return false;
    return detail::KeyPressedSlow();
}

}  // namespace pc
