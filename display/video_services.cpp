// video_services.cpp -- thin layer over the video BIOS and the VGA registers
//
// 3DAh (R): input status 1, bit 3 set during the vertical retrace.
// 3C8h (W): DAC write index; 3C9h (W): red, green, blue, 6 bits each.
// INT 10h: 01h set cursor shape (CX), 02h set cursor position (BH page, DX),
//   03h read cursor (BH page; CX shape, DX position), 1100h load user font,
//   1130h BH = 06h ROM 8 x 16 font (ES:BP), 12h BL = 36h refresh (AL 0 on, 1 off).
#include "display/video_services.h"

#include "pc/bios.h"
#include "pc/memory.h"

uint8_t SavedTextScreen[4000];
uint16_t SavedCursorPos = 0;
uint16_t SavedCursorShape = 0;

namespace {

constexpr uint16_t kInputStatus1 = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr pc::FarPtr kTextPage{0xB800, 0x0000};

}  // namespace

void WaitRetrace() {
    while (pc::In(kInputStatus1) & kRetraceBit) {
    }
    while (!(pc::In(kInputStatus1) & kRetraceBit)) {
    }
}

void SetDacEntry(uint8_t Index, uint8_t Red, uint8_t Green, uint8_t Blue) {
    pc::Out(kDacWriteIndex, Index);
    pc::Out(kDacData, Red);
    pc::Out(kDacData, Green);
    pc::Out(kDacData, Blue);
}

void SetRefresh(uint8_t On) {
    pc::Regs regs;
    regs.set_ah(0x12);
    regs.set_bl(0x36);
    regs.set_al(On != 0 ? 0x00 : 0x01);
    pc::Int10(regs);
}

void SaveTextScreen() {
    pc::CopyFromFar(kTextPage, SavedTextScreen, sizeof SavedTextScreen);
    pc::Regs regs;
    regs.set_ah(0x03);
    regs.set_bh(0x00);
    pc::Int10(regs);
    SavedCursorShape = regs.cx;
    SavedCursorPos = regs.dx;
}

void RestoreTextScreen() {
    pc::CopyToFar(SavedTextScreen, kTextPage, sizeof SavedTextScreen);
    pc::Regs regs;
    regs.set_ah(0x02);
    regs.set_bh(0x00);
    regs.dx = SavedCursorPos;
    pc::Int10(regs);
    regs = pc::Regs{};
    regs.set_ah(0x01);
    regs.cx = SavedCursorShape;
    pc::Int10(regs);
}

pc::FarPtr GetRomFont() {
    pc::Regs regs;
    regs.ax = 0x1130;
    regs.set_bh(0x06);
    pc::Int10(regs);
    return pc::FarPtr{regs.es, regs.bp};
}

void LoadUserFont(pc::FarPtr Table) {
    pc::Regs regs;
    regs.ax = 0x1100;
    regs.set_bh(0x10);     // 16 bytes per character
    regs.set_bl(0x00);     // character generator block 0
    regs.cx = 0x0100;      // 256 characters
    regs.dx = 0x0000;      // from code 0
    regs.es = Table.segment;
    regs.bp = Table.offset;
    pc::Int10(regs);
}
