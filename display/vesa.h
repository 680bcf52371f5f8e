// vesa.h -- VESA detection and the mode switches
//
// Called by RunShow: DetectVesa once in text mode, before SaveTextScreen;
// SetVesaMode(1) for the picture; SetTextMode after the ticker.
#pragma once

#include <cstdint>

// Filled by VBE functions 00h and 01h; handed to the BIOS through ES:DI.
extern uint8_t VbeInfoBlock[256];
extern uint8_t ModeInfoBlock[256];

// True: mode 0101h is usable and SetBank holds SetBankGran64 or
// SetBankGran128. False: no VBE, or mode 0101h not offered. A mode that is
// offered but cannot be driven writes its reason and ends the program (0).
bool DetectVesa();

// Selector 1: mode 0101h, LineWidth 640; 2: 0103h, 800; 3: 0105h, 1024.
// Any other selector sets no mode and leaves LineWidth alone.
void SetVesaMode(uint8_t Selector);

// Text mode 3, 80 x 25 in 16 colours; the display state stays as it is.
void SetTextMode();
