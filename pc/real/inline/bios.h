// inline/bios.h -- the real PC's ports, inline: the fades write the DAC 768 times a step
#pragma once

#include <cstdint>

namespace pc {

inline uint8_t In(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void Out(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port)); }

}  // namespace pc
