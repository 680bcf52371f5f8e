// console.h -- the console the show writes to and reads from: text at the cursor, the keyboard, delays
#pragma once

#include <cstdint>
#include <string_view>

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

// Output goes straight onto the text page at the cursor, in the console's
// text attribute, scrolling at the bottom; it is not DOS standard output.
void ClrScr();
void Write(std::string_view text);
void WriteLn(std::string_view text = {});
// With the check off, Ctrl-Break neither ends the program nor writes anything.
void SetCheckBreak(bool on);

// Whether a keystroke is waiting, without taking it. Inline, as programs
// poll in their tightest loops (the picture decoder once per code): while
// the clock is quiet no key waits, and the poll is its time only.
inline bool KeyPressed() {
    const int64_t target = detail::clock_time.now_ns + detail::kKeyPollNs;
    if (target < detail::clock_time.quiet_until_ns) [[likely]] {
        detail::clock_time.now_ns = target;
        return false;
    }
    return detail::KeyPressedSlow();
}
// Takes one character; an extended key gives 0, then its scan code.
uint8_t ReadKey();

void Delay(uint16_t ms);

}  // namespace pc
