// page_keys.h -- the page's key presses (KeyboardEvent.code) as the window's key codes; used by page.cpp and the tests
//
// A page names a key by its place on a US keyboard ("KeyA", "Digit1",
// "NumpadEnter"), whatever the layout; the window's table (keys.h)
// then gives the same keystroke for the same key as in the window.
#pragma once

#include <optional>
#include <string_view>

#include "host/keys.h"

namespace host {

// The window's key code for a KeyboardEvent.code; nothing for keys the PC
// has no key for.
std::optional<int> KeyCodeOfDomCode(std::string_view code);

// The modifier bits the page sends with each key (KeyboardEvent's shiftKey,
// ctrlKey, altKey, and the Caps Lock and Num Lock states).
enum PageModBits : unsigned { kPageShift = 1, kPageCtrl = 2, kPageAlt = 4, kPageCapsLock = 8, kPageNumLock = 16 };
KeyMods ModsOfPageBits(unsigned bits);

}  // namespace host
