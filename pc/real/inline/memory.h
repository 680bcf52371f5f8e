// inline/memory.h -- the real PC's inline far-memory parts: a span is its far address
//
// Nothing is inline yet: every access is a call into the real PC.
#pragma once

#include <cstdint>

#include "pc/regs.h"

namespace pc {

struct FarSpan {
    FarPtr at{};
    uint32_t bytes = 0;
};

}  // namespace pc
