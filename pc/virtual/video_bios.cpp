// video_bios.cpp -- INT 10h: the video BIOS with VBE 1.2 (the ports are the card's, in video_card.cpp)
//
// VBE controller information (4F00h), 256 bytes at ES:DI:
//   00h "VESA"  04h version 0102h  06h OEM string far pointer  0Ah capabilities
//   0Eh mode list far pointer (into the ROM at C000h)  12h memory in 64 KB units
// VBE mode information (4F01h), 256 bytes at ES:DI:
//   00h mode attributes  02h/03h window A/B attributes  04h granularity (KB)
//   06h window size (KB)  08h/0Ah window A/B segment  0Ch window function
//   10h bytes per line  12h/14h width/height  16h/17h cell  18h planes
//   19h bits per pixel  1Ah banks  1Bh memory model  1Ch bank size  1Dh pages
#include <algorithm>
#include <cstring>

#include "pc/bios.h"
#include "pc/memory.h"
#include "pc/virtual/private/clock.h"
#include "pc/virtual/private/costs.h"
#include "pc/virtual/private/memory_map.h"
#include "pc/virtual/private/runtime.h"
#include "pc/virtual/private/video_card.h"

namespace pc {
namespace {

using namespace detail;

constexpr uint16_t kVbeOk = 0x004F;
constexpr uint16_t kVbeFailed = 0x014F;

// The BIOS writes its blocks byte by byte through the memory map, so a
// buffer in ROM or nowhere takes nothing and no host memory is overrun.
void PutBlock(uint16_t segment, uint16_t offset, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) PokeByte(FarPtr{segment, uint16_t(offset + i)}, bytes[i]);
}

void Put16(uint8_t* block, int at, uint16_t value) {
    block[at] = uint8_t(value);
    block[at + 1] = uint8_t(value >> 8);
}

void ControllerInfo(Regs& r) {
    const CardAnswers& p = *Card().profile;
    if (p.info_ax != kVbeOk) {
        r.ax = p.info_ax;
        return;
    }
    uint8_t block[256] = {};
    std::memcpy(block, p.signature, 4);
    Put16(block, 0x04, 0x0102);
    Put16(block, 0x06, kRomOemString);
    Put16(block, 0x08, kRomSegment);
    Put16(block, 0x0E, kRomModeList);
    Put16(block, 0x10, kRomSegment);
    Put16(block, 0x12, uint16_t(kDisplayMemoryBytes >> 16));
    PutBlock(r.es, r.di, block, sizeof block);
    r.ax = kVbeOk;
}

void ModeInfo(Regs& r) {
    const CardAnswers& p = *Card().profile;
    const VbeMode* g = FindVbeMode(r.cx & 0x1FF);
    if (p.mode_info_ax != kVbeOk || !g) {
        r.ax = p.mode_info_ax != kVbeOk ? p.mode_info_ax : kVbeFailed;
        return;
    }
    uint8_t block[256] = {};
    Put16(block, 0x00, p.mode_attributes);
    block[0x02] = p.window_a_attributes;
    block[0x03] = p.window_b_attributes;
    Put16(block, 0x04, p.granularity_kb);
    Put16(block, 0x06, p.window_kb);
    Put16(block, 0x08, p.window_a_attributes & 1 ? 0xA000 : 0);
    Put16(block, 0x0A, p.window_b_attributes & 1 ? 0xA000 : 0);
    Put16(block, 0x0C, kRomWindowFunction);
    Put16(block, 0x0E, kRomSegment);
    Put16(block, 0x10, g->width);
    Put16(block, 0x12, g->width);
    Put16(block, 0x14, g->height);
    block[0x16] = 8;                                  // character cell
    block[0x17] = 16;
    block[0x18] = 1;                                  // planes
    block[0x19] = 8;                                  // bits per pixel
    block[0x1A] = 1;                                  // banks
    block[0x1B] = 4;                                  // packed pixel
    block[0x1C] = 0;                                  // bank size
    block[0x1D] = uint8_t(kDisplayMemoryBytes / (uint32_t(g->width) * g->height) - 1);
    block[0x1E] = 1;
    PutBlock(r.es, r.di, block, sizeof block);
    r.ax = kVbeOk;
}

void SetVbeMode(Regs& r) {
    const uint16_t mode = r.bx & 0x3FFF;
    if ((r.bx & 0x4000) || !SetVideoMode(mode, !(r.bx & 0x8000))) {
        r.ax = kVbeFailed;   // no linear frame buffer in VBE 1.2
        return;
    }
    r.ax = kVbeOk;
}

void WindowControl(Regs& r) {
    VideoCard& card = Card();
    const CardAnswers& p = *card.profile;
    const int window = r.bl();
    const uint8_t attributes = window == 0 ? p.window_a_attributes : p.window_b_attributes;
    if (window > 1 || !(attributes & 1) || r.bh() > 1) {
        r.ax = kVbeFailed;
        return;
    }
    if (r.bh() == 1) {
        r.dx = card.window_position[window];
        r.ax = kVbeOk;
        return;
    }
    // The whole window has to lie in display memory.
    const uint64_t end = uint64_t(r.dx) * p.granularity_kb * 1024 + uint64_t(p.window_kb) * 1024;
    if (end > kDisplayMemoryBytes) {
        r.ax = kVbeFailed;
        return;
    }
    card.window_position[window] = r.dx;
    RemapVideoPages();
    r.ax = kVbeOk;
}

void Vbe(Regs& r) {
    if (!Card().profile->vbe) return;   // a BIOS without VBE leaves AX as it was
    switch (r.al()) {
    case 0x00: ControllerInfo(r); break;
    case 0x01: ModeInfo(r); break;
    case 0x02: SetVbeMode(r); break;
    case 0x05: WindowControl(r); break;
    default: r.ax = kVbeFailed; break;
    }
}

void LoadUserFont(const Regs& r) {
    VideoCard& card = Card();
    uint8_t* block = card.fonts.data() + (r.bl() & 7) * kFontBlockBytes;
    const uint32_t height = std::min<uint32_t>(r.bh(), 32);
    uint16_t source = r.bp;
    for (uint32_t c = r.dx; c < uint32_t(r.dx) + r.cx && c < 256; ++c) {
        for (uint32_t row = 0; row < r.bh(); ++row, ++source) {
            const uint8_t bits = PeekByte(FarPtr{r.es, source});
            if (row < height) block[c * 32 + row] = bits;
        }
    }
}

void CharacterGenerator(Regs& r) {
    switch (r.al()) {
    case 0x00:
    case 0x10:
        LoadUserFont(r);
        break;
    case 0x30:
        r.cx = 16;
        r.set_dl(24);
        if (r.bh() == 0x06) {
            r.es = kRomSegment;
            r.bp = kRomFont8x16Offset;
        }
        break;
    default:
        break;
    }
}

}  // namespace

void Int10(Regs& regs) {
    if (Tracing()) TraceInt10(regs);
    Spend(cost::kInt10Ns);
    VideoCard& card = Card();
    switch (regs.ah()) {
    case 0x00:
        if ((regs.al() & 0x7F) == 0x03) SetVideoMode(0x03, !(regs.al() & 0x80));
        break;
    case 0x01:
        card.cursor_shape = regs.cx;
        break;
    case 0x02:
        card.cursor_position[regs.bh() & 7] = regs.dx;
        break;
    case 0x03:
        regs.cx = card.cursor_shape;
        regs.dx = card.cursor_position[regs.bh() & 7];
        break;
    case 0x11:
        CharacterGenerator(regs);
        break;
    case 0x12:
        if (regs.bl() == 0x36 && regs.al() <= 1) {
            card.screen_on = regs.al() == 0;
            regs.set_al(0x12);
        }
        break;
    case 0x4F:
        Vbe(regs);
        break;
    default:
        break;
    }
}

}  // namespace pc
