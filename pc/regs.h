// regs.h -- real-mode far pointers and the register block of a software interrupt
#pragma once

#include <cstdint>

namespace pc {

// A real-mode address: segment * 16 + offset.
struct FarPtr {
    uint16_t segment = 0;
    uint16_t offset = 0;
    friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

constexpr uint32_t Linear(FarPtr p) { return (uint32_t(p.segment) << 4) + p.offset; }

// The registers an interrupt call takes and returns. Byte halves are read and
// written through the accessors, so a call names exactly the values it passes.
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, di = 0, es = 0;

    constexpr uint8_t ah() const { return uint8_t(ax >> 8); }
    constexpr uint8_t al() const { return uint8_t(ax); }
    constexpr uint8_t bh() const { return uint8_t(bx >> 8); }
    constexpr uint8_t bl() const { return uint8_t(bx); }
    constexpr uint8_t ch() const { return uint8_t(cx >> 8); }
    constexpr uint8_t cl() const { return uint8_t(cx); }
    constexpr uint8_t dh() const { return uint8_t(dx >> 8); }
    constexpr uint8_t dl() const { return uint8_t(dx); }

    static constexpr void SetHigh(uint16_t& r, uint8_t v) { r = uint16_t((r & 0x00FF) | (v << 8)); }
    static constexpr void SetLow(uint16_t& r, uint8_t v) { r = uint16_t((r & 0xFF00) | v); }
    constexpr void set_ah(uint8_t v) { SetHigh(ax, v); }
    constexpr void set_al(uint8_t v) { SetLow(ax, v); }
    constexpr void set_bh(uint8_t v) { SetHigh(bx, v); }
    constexpr void set_bl(uint8_t v) { SetLow(bx, v); }
    constexpr void set_ch(uint8_t v) { SetHigh(cx, v); }
    constexpr void set_cl(uint8_t v) { SetLow(cx, v); }
    constexpr void set_dh(uint8_t v) { SetHigh(dx, v); }
    constexpr void set_dl(uint8_t v) { SetLow(dx, v); }
};

}  // namespace pc
