// vesa.cpp -- VESA detection and mode selection
//
// VBE 00h (AX = 4F00h, ES:DI -> 256-byte block): 00h "VESA", 0Eh far pointer
//   (offset, segment) to the mode list, 16-bit numbers ended by FFFFh.
// VBE 01h (AX = 4F01h, CX = mode, ES:DI -> 256-byte block): 00h mode
//   attributes (bit 0 supported), 02h/03h window A/B attributes (bit 2
//   writeable), 04h granularity KB, 06h window size KB.
// VBE 02h (AX = 4F02h, BX = mode). Success in all of them: AX = 004Fh.
#include "display/vesa.h"

#include <array>
#include <string_view>

#include "display/bank.h"
#include "pc/bios.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/memory.h"

uint8_t VbeInfoBlock[256];
uint8_t ModeInfoBlock[256];

namespace {

constexpr uint16_t kVbeSuccess = 0x004F;
constexpr uint16_t kShowMode = 0x0101;
constexpr uint16_t kModeListEnd = 0xFFFF;
constexpr int kLastModeIndex = 100;   // indices 0 to 100: 101 entries at most

struct ModeRow {
    uint16_t mode;
    uint16_t line_width;
};
constexpr std::array<ModeRow, 3> kModeTable{{
    {0x0101, 640},    // 640 x 480, 256 colours
    {0x0103, 800},    // 800 x 600
    {0x0105, 1024},   // 1024 x 768
}};

uint16_t Word(const uint8_t* block, int offset) {
    return uint16_t(block[offset] | (block[offset + 1] << 8));
}

uint16_t PeekWord(pc::FarPtr p) {
    const uint8_t low = pc::PeekByte(p);
    const uint8_t high = pc::PeekByte(pc::FarPtr{p.segment, uint16_t(p.offset + 1)});
    return uint16_t(low | (high << 8));
}

void PointEsDi(pc::Regs& regs, const uint8_t* block) {
    const pc::FarPtr p = pc::ProgramAddress(block, 256);
    regs.es = p.segment;
    regs.di = p.offset;
}

bool ModeListHolds(pc::FarPtr list, uint16_t wanted) {
    for (int index = 0; index <= kLastModeIndex; ++index) {
        const uint16_t mode = PeekWord(pc::FarPtr{list.segment, uint16_t(list.offset + 2 * index)});
        if (mode == wanted) return true;
        if (mode == kModeListEnd) return false;
    }
    return false;
}

[[noreturn]] void Refuse(const char* line) {
    pc::WriteLn(line);
    pc::Halt(0);
}

// A label and a number in decimal without leading blanks, as one line.
void WriteNumberLine(std::string_view label, uint16_t number) {
    char line[32];
    label.copy(line, label.size());
    char digits[5];
    int count = 0;
    do {
        digits[count++] = char('0' + number % 10);
        number = uint16_t(number / 10);
    } while (number != 0);
    for (int i = 0; i < count; ++i) line[label.size() + size_t(i)] = digits[count - 1 - i];
    pc::WriteLn(std::string_view(line, label.size() + size_t(count)));
}

}  // namespace

bool DetectVesa() {
    bool result = false;

    pc::Regs regs;
    regs.ax = 0x4F00;
    PointEsDi(regs, VbeInfoBlock);
    pc::Int10(regs);
    if (regs.ax != kVbeSuccess) return result;
    if (VbeInfoBlock[0] != 'V' || VbeInfoBlock[1] != 'E' || VbeInfoBlock[2] != 'S' ||
        VbeInfoBlock[3] != 'A') {
        return result;
    }

    const pc::FarPtr list{Word(VbeInfoBlock, 0x10), Word(VbeInfoBlock, 0x0E)};
    if (!ModeListHolds(list, kShowMode)) return result;

    regs = pc::Regs{};
    regs.ax = 0x4F01;
    regs.cx = kShowMode;
    PointEsDi(regs, ModeInfoBlock);
    pc::Int10(regs);
    if (regs.ax != kVbeSuccess) return result;

    const uint16_t attributes = Word(ModeInfoBlock, 0x00);
    const uint8_t window_a = ModeInfoBlock[0x02];
    const uint8_t window_b = ModeInfoBlock[0x03];
    const uint16_t granularity = Word(ModeInfoBlock, 0x04);
    const uint16_t window_size = Word(ModeInfoBlock, 0x06);

    if ((attributes & 0x01) == 0) Refuse("VESA Mode 640x480x256 not available.");
    if ((window_a & 0x04) == 0 && (window_b & 0x04) == 0) Refuse("can not find window");
    if (granularity == 64 && window_size == 64) {
        SetBank = SetBankGran64;
    } else if (granularity == 128 && window_size == 128) {
        SetBank = SetBankGran128;
    } else {
        WriteNumberLine("Granularity: ", granularity);
        WriteNumberLine("Window Size: ", window_size);
        Refuse("not supported ... sorry");
    }
    result = true;
    return result;
}

void SetVesaMode(uint8_t Selector) {
    if (Selector < 1 || Selector > kModeTable.size()) return;
    const ModeRow& row = kModeTable[Selector - 1];
    LineWidth = row.line_width;
    pc::Regs regs;
    regs.ax = 0x4F02;
    regs.bx = row.mode;
    pc::Int10(regs);
}

void SetTextMode() {
    pc::Regs regs;
    regs.ax = 0x0003;
    pc::Int10(regs);
}
