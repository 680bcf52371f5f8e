// crt.h -- the console: text output at the cursor, the keyboard, delays
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/private/costs.h"

namespace pc {

namespace detail {
// The machine's time, and how far it may run while a keyboard poll has
// nothing to do but let its time pass: no event falls due before
// key_poll_quiet_until_ns, no key, break or power-off waits. The clock and
// the keyboard keep it up to date (0 when anything waits).
struct MachineTime {
    int64_t now_ns = 0;
    int64_t key_poll_quiet_until_ns = 0;
};
extern MachineTime machine_time;

// A keyboard poll that finds nothing and lets nothing fall due: lets its
// time pass and says true. False (and no time passed) when the poll must be
// made in full by KeyPressedSlow.
inline bool QuietKeyPoll() {
    const int64_t target = machine_time.now_ns + cost::kKeyboardNs;
    if (target >= machine_time.key_poll_quiet_until_ns) return false;
    machine_time.now_ns = target;
    return true;
}
bool KeyPressedSlow();
}  // namespace detail

// Output goes straight onto the text page at the cursor, in the console's
// text attribute, scrolling at the bottom; it is not DOS standard output.
void ClrScr();
void Write(std::string_view text);
void WriteLn(std::string_view text = {});
// With the check off, Ctrl-Break neither ends the program nor writes anything.
void SetCheckBreak(bool on);

// Whether a keystroke is waiting, without taking it. Inline: the picture
// decoder polls once per code.
inline bool KeyPressed() { return !detail::QuietKeyPoll() && detail::KeyPressedSlow(); }
// Takes one character; an extended key gives 0, then its scan code.
uint8_t ReadKey();

void Delay(uint16_t ms);

}  // namespace pc
