// inline/bios.h -- the virtual PC's inline BIOS and port parts: none, the card serves each port call
#pragma once
