// keys.h -- the PC keyboard BIOS's keystrokes: for the window's key presses and the names of --keys
//
// One key table serves both: a name of --keys is a key press of the table
// (window.cpp maps SDL events, options.cpp reads --keys).
#pragma once

#include <optional>
#include <string_view>
#include <span>

#include "pc/virtual/machine.h"

namespace host {

// SDL key codes, as plain ints so that this header builds without SDL: a
// printable key is its character, any other key its SDL scan code with bit 30
// set. window.cpp checks every value against SDL's own.
namespace sdl_key {
constexpr int FromScancode(int scancode) { return scancode | (1 << 30); }

constexpr int kBackspace = 8, kTab = 9, kReturn = 13, kEscape = 27, kSpace = 32, kDelete = 127;
constexpr int kCapsLock = FromScancode(57);
constexpr int kF1 = FromScancode(58);        // F2 to F12 follow: kF1 + 1 ... kF1 + 11
constexpr int kF5 = kF1 + 4;
constexpr int kF12 = kF1 + 11;
constexpr int kPause = FromScancode(72);
constexpr int kInsert = FromScancode(73), kHome = FromScancode(74), kPageUp = FromScancode(75);
constexpr int kEnd = FromScancode(77), kPageDown = FromScancode(78);
constexpr int kRight = FromScancode(79), kLeft = FromScancode(80);
constexpr int kDown = FromScancode(81), kUp = FromScancode(82);
constexpr int kKpDivide = FromScancode(84), kKpMultiply = FromScancode(85);
constexpr int kKpMinus = FromScancode(86), kKpPlus = FromScancode(87), kKpEnter = FromScancode(88);
constexpr int kKp1 = FromScancode(89);       // keypad 2 to 9 follow, then keypad 0
constexpr int kKp0 = FromScancode(98), kKpPeriod = FromScancode(99);
}  // namespace sdl_key

// The modifier state at a key press.
struct KeyMods {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool caps_lock = false;
    bool num_lock = false;
};

// Keys the window keeps for itself instead of typing them.
enum class WindowKey { None, ToggleFullscreen, Screenshot };
WindowKey WindowOwnKey(int key_code, KeyMods mods);

// The keystroke a US-layout PC BIOS puts in its buffer for this key press;
// nothing for keys it ignores (modifiers alone, Ctrl with most digits, ...).
// Extended keys give ASCII 0 and their scan code; Ctrl+Pause is Ctrl+Break,
// Pause alone the Pause key (pc::Paused).
std::optional<pc::Keystroke> MapKey(int key_code, KeyMods mods);

// A key name of --keys ("Esc", "F1", "a", "A" (Shift+A), "Ctrl+C") as the
// keyboard buffer holds it: the keystroke of that key press. Names are
// matched without regard to case ("space", "f1", "ctrl+c"), except that a
// single letter keeps its case.
std::optional<pc::Keystroke> FindKey(std::string_view name);

// --end-keys: whether a key press is typed into the running show. Every key
// when the list is empty; the Pause key always; a letter in either case.
// (While the machine is paused every key is typed: it only resumes.)
bool EndKeysAllow(std::span<const pc::Keystroke> end_keys, const pc::Keystroke& key);

// A front end's key press into the machine, on the machine's thread: typed
// while the machine is paused or where --end-keys allow it; whether it was.
bool TypeKey(std::span<const pc::Keystroke> end_keys, const pc::Keystroke& key);

}  // namespace host
