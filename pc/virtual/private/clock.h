// clock.h -- the virtual clock: time, events, retraces, pacing, program end
#pragma once

#include <cstdint>
#include <functional>

#include "pc/console.h"
#include "pc/virtual/machine.h"

namespace pc::detail {

// Thrown by every way the program ends; RunProgram catches it.
struct ProgramEnd {
    int exit_code;
};

void ClockReset(const MachineConfig& config);
int64_t Now();

// clock_time (declared in inline/console.h for KeyPressed) has quiet_until_ns 0
// while a power-off is pending, while the Pause key holds and while a key
// waits. EndQuiet makes it 0 until the clock next works it out.
inline void EndQuiet() { clock_time.quiet_until_ns = 0; }

void SpendSlow(int64_t cost_ns);

// The machine-call step: ends the program when a power-off is pending, then
// lets `cost_ns` of virtual time pass, running the events that fall due.
// Never sleeps, never reads the wall clock.
inline void Spend(int64_t cost_ns) {
    const int64_t target = clock_time.now_ns + cost_ns;
    if (target < clock_time.quiet_until_ns) {
        clock_time.now_ns = target;
        return;
    }
    SpendSlow(cost_ns);
}
// A wait: runs events up to `time_ns` (not before now); at real speed it
// sleeps before each, and before it returns, until the wall clock is there.
void AdvanceTo(int64_t time_ns);
// Time of the next event of any kind after now.
int64_t NextEventTime();
void ThrowIfPowerOff();

// Called when a mode set restarts the card's timing.
void RetraceScheduleChanged();

void StartWallClock();

// The Pause key's hold (keyboard.cpp sets it; the clock holds the program).
void SetHeld(bool held);
bool Held();
// Retraces shown, plus the scan-out frames of a hold: what blinks go by.
uint64_t ScanOutFrames();
bool PowerOffPending();

void SinksReset();

}  // namespace pc::detail
