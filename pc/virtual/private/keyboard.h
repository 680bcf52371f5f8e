// keyboard.h -- the BIOS keyboard buffer, as the console and DOS see it
#pragma once

#include <cstdint>

#include "pc/virtual/machine.h"

namespace pc::detail {

void KeyboardReset();
void EnterKey(const Keystroke& key);
// Ends the program (255) when the console's Ctrl-Break check caught a break.
void CheckBreakAtConsole();
// DOS's own Ctrl-C check at a DOS call: a Ctrl+C first in the buffer ends the program.
void CheckCtrlCAtDos();
// A keystroke, its scan code or a caught break waits: the poll cannot be quiet.
bool KeyWaiting();

}  // namespace pc::detail
