// keyboard.cpp -- the BIOS type-ahead buffer and the console's key services
//
// The BIOS buffer holds 15 keystrokes (a 16th is dropped, as a full buffer
// beeps). Ctrl+Break never enters it: the BIOS hands it to the console's
// break check. The Pause key never enters it either: it holds the program
// until the next key, which the BIOS takes only to end the hold. ReadKey gives an extended key (ASCII 0) as 0, then its scan
// code on the next call.
#include <deque>

#include "pc/console.h"
#include "pc/virtual/machine.h"
#include "pc/virtual/private/clock.h"
#include "pc/virtual/private/costs.h"
#include "pc/virtual/private/keyboard.h"

namespace pc {
namespace {

constexpr size_t kBufferKeys = 15;

struct Keyboard {
    std::deque<Keystroke> buffer;
    bool check_break = true;
    bool break_pending = false;
    bool scan_pending = false;      // ReadKey gave 0; the scan code comes next
    uint8_t pending_scan = 0;
};

Keyboard keyboard;

}  // namespace

namespace detail {

void KeyboardReset() { keyboard = Keyboard{}; }

void EnterKey(const Keystroke& key) {
    if (detail::Held()) {
        detail::SetHeld(false);
        return;
    }
    if (key.pause) {
        detail::SetHeld(true);
        return;
    }
    if (key.ctrl_break) {
        if (keyboard.check_break) keyboard.break_pending = true;
        EndQuiet();
        return;
    }
    if (keyboard.buffer.size() < kBufferKeys) keyboard.buffer.push_back(key);
    EndQuiet();
}

bool KeyWaiting() { return keyboard.scan_pending || !keyboard.buffer.empty() || keyboard.break_pending; }

void CheckBreakAtConsole() {
    if (!keyboard.break_pending || !keyboard.check_break) return;
    keyboard.break_pending = false;
    Write("^C");
    WriteLn();
    throw ProgramEnd{255};
}

void CheckCtrlCAtDos() {
    if (keyboard.buffer.empty() || keyboard.buffer.front().ascii != 3) return;
    keyboard.buffer.pop_front();   // DOS takes the Ctrl+C and runs its break handler
    throw ProgramEnd{255};
}

}  // namespace detail

void ScheduleKey(int64_t time_ns, Keystroke key) {
    ScheduleAt(time_ns, [key] { detail::EnterKey(key); });
}

void PushKey(Keystroke key) { detail::EnterKey(key); }

size_t KeysWaiting() { return keyboard.buffer.size(); }

void SetCheckBreak(bool on) {
    keyboard.check_break = on;
    if (!on) keyboard.break_pending = false;
}

bool detail::KeyPressedSlow() {
    detail::Spend(detail::cost::kKeyboardNs);
    detail::CheckBreakAtConsole();
    return keyboard.scan_pending || !keyboard.buffer.empty();
}

uint8_t ReadKey() {
    detail::Spend(detail::cost::kKeyboardNs);
    detail::CheckBreakAtConsole();
    if (keyboard.scan_pending) {
        keyboard.scan_pending = false;
        return keyboard.pending_scan;
    }
    // Nothing typed: the BIOS waits; time runs on to the next event.
    while (keyboard.buffer.empty()) {
        detail::AdvanceTo(detail::NextEventTime());
        detail::CheckBreakAtConsole();
    }
    const Keystroke key = keyboard.buffer.front();
    keyboard.buffer.pop_front();
    if (key.ascii == 0) {
        keyboard.scan_pending = true;
        keyboard.pending_scan = key.scan;
        detail::EndQuiet();
    }
    return key.ascii;
}

}  // namespace pc
