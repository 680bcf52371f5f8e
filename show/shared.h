// shared.h -- the types the show's modules share
#pragma once

#include <cstdint>

// One colour: red, green, blue.
struct RgbTriple {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};
static_assert(sizeof(RgbTriple) == 3);
