// host_memory.h -- host addresses of far memory, for the virtual PC's own parts and its tests
//
// The program never holds one: it copies through pc/memory.h. A host address
// stays valid until the window moves or the machine is powered on again.
#pragma once

#include <cstdint>

#include "pc/regs.h"

namespace pc {

// Host address of bytes [p, p + bytes) when they lie in one region, else
// nullptr. WritePtr gives nullptr for ROM too.
const uint8_t* ReadPtr(FarPtr p, uint32_t bytes);
uint8_t* WritePtr(FarPtr p, uint32_t bytes);

}  // namespace pc
