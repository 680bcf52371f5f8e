// row_sequencer.cpp -- the row order of a GIF image, plain or interlaced
//
// Interlace passes, rows counted from Top:
//   pass 0: rows 0, 8, 16, ...   pass 1: rows 4, 12, 20, ...
//   pass 2: rows 2, 6, 10, ...   pass 3: rows 1, 3, 5, ...
#include "picture/row_sequencer.h"

#include <algorithm>

#include "display/bank.h"
#include "pc/memory.h"

int16_t PosX = 0;
int16_t PosY = 0;
uint8_t Pass = 0;
uint32_t PixelsLeft = 0;

namespace {

constexpr int16_t kPassFirstRow[4] = {0, 4, 2, 1};
constexpr int16_t kPassRowStep[4] = {8, 8, 4, 2};
constexpr uint8_t kLastPass = 3;

// Position arithmetic is 16-bit and wraps, as the position's type does.
int16_t Add16(int32_t a, int32_t b) { return int16_t(uint16_t(a + b)); }

}  // namespace

void PictureInit() {}

void StartImage(const ImageDescriptor& Descriptor) {
    PosX = Descriptor.Left;
    PosY = Descriptor.Top;
    Pass = 0;
    PixelsLeft = (Descriptor.Width > 0 && Descriptor.Height > 0)
                     ? uint32_t(Descriptor.Width) * uint32_t(Descriptor.Height)
                     : 0;
}

namespace {

// The position has passed the row's last pixel: on to the next row.
void NextRow(const ImageDescriptor& Descriptor) {
    PosX = Descriptor.Left;
    if (Descriptor.Interlaced == 0) {
        PosY = Add16(PosY, 1);
        return;
    }
    PosY = Add16(PosY, kPassRowStep[Pass]);
    const int16_t bottom = Add16(Descriptor.Top, Descriptor.Height);
    while (Pass < kLastPass && PosY >= bottom) {
        ++Pass;
        PosY = Add16(Descriptor.Top, kPassFirstRow[Pass]);
    }
}

}  // namespace

void EmitPixel(const ImageDescriptor& Descriptor, uint8_t Colour) {
    // A damaged stream may run on past the image; nothing lands below it.
    if (PixelsLeft == 0) return;
    --PixelsLeft;

    PutPixel(uint16_t(PosX), uint16_t(PosY), Colour);
    PosX = Add16(PosX, 1);
    if (PosX == Add16(Descriptor.Left, Descriptor.Width)) NextRow(Descriptor);
}

uint32_t OpenRowRun(const ImageDescriptor& Descriptor, pc::FarSpan& span) {
    const uint16_t x = uint16_t(PosX);
    // Up to the row's last pixel: in the bank of the first, no window move
    // falls due there.
    const uint32_t to_row_end = uint16_t(Add16(Descriptor.Left, Descriptor.Width) - PosX);
    if (to_row_end == 0 || PixelsLeft == 0) return 0;
    // X is 16-bit: no run wraps it.
    uint32_t room = std::min({to_row_end, PixelsLeft, 65536u - x});

    const uint32_t linear = uint32_t(x) + uint32_t(uint16_t(PosY)) * uint32_t(LineWidth);
    if (uint16_t(linear >> 16) != CurrentBank) return 0;
    room = std::min(room, 65536u - (linear & 0xFFFF));
    const pc::FarSpan run = pc::OpenSpan(pc::FarPtr{BankSegment, uint16_t(linear)}, room);
    if (!pc::SpanHeld(run)) return 0;
    span = run;
    return room;
}

void AdvanceRowRun(const ImageDescriptor& Descriptor, uint32_t count) {
    PosX = Add16(PosX, int32_t(count));
    PixelsLeft -= count;
    if (count > 0 && PosX == Add16(Descriptor.Left, Descriptor.Width)) NextRow(Descriptor);
}
