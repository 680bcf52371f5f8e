// row_sequencer.cpp -- the row order of a GIF image, plain or interlaced
//
// Interlace passes, rows counted from Top:
//   pass 0: rows 0, 8, 16, ...   pass 1: rows 4, 12, 20, ...
//   pass 2: rows 2, 6, 10, ...   pass 3: rows 1, 3, 5, ...
#include "picture/row_sequencer.h"

#include <algorithm>

#include "display/bank.h"
#include "picture/lzw_decoder.h"

int16_t PosX = 0;
int16_t PosY = 0;
uint8_t Pass = 0;
uint32_t PixelsLeft = 0;
uint8_t* FastRunBase = nullptr;
uint32_t FastRunOffset = 0;
uint32_t FastRunEnd = 0;
uint8_t FastRunKept[65536 + 8];

namespace {

constexpr int16_t kPassFirstRow[4] = {0, 4, 2, 1};
constexpr int16_t kPassRowStep[4] = {8, 8, 4, 2};
constexpr uint8_t kLastPass = 3;

// Position arithmetic is 16-bit and wraps, as the position's type does.
int16_t Add16(int32_t a, int32_t b) { return int16_t(uint16_t(a + b)); }

// Opens the fast run at the current position when the bank there is already
// mapped; the pixel that ends a row, and the first pixel of another bank, are
// left to EmitPixel, so that PutPixel moves the window exactly where it would.
void OpenFastRun(const ImageDescriptor& d) {
    SyncFastRun();
    if (PixelsLeft == 0) return;

    const uint16_t x = uint16_t(PosX);
    const uint16_t y = uint16_t(PosY);
    uint32_t room = uint16_t(Add16(d.Left, d.Width) - PosX);   // pixels up to the row's end
    if (room == 0) return;
    room = std::min(room - 1, PixelsLeft);
    room = std::min(room, 65536u - x);   // X is 16-bit: no run wraps it

    const uint32_t linear = uint32_t(x) + uint32_t(y) * uint32_t(LineWidth);
    if (uint16_t(linear >> 16) != CurrentBank) return;
    room = std::min(room, 65536u - (linear & 0xFFFF));

    // A store of a few pixels writes 8 bytes: those beyond the run get back
    // the values kept from when it was opened.
    const uint32_t page_rest = 65536u - (linear & 0xFFFF);
    if (page_rest <= 8) return;
    room = std::min(room, page_rest - 8);
    uint8_t* at = pc::WritePtr(pc::FarPtr{BankSegment, uint16_t(linear)}, room + 8);
    if (at == nullptr) return;

    FastRunBase = at;
    std::memcpy(FastRunKept, FastRunBase, room + 8);
    FastRunOffset = 0;
    FastRunEnd = room;
}

}  // namespace

void PictureInit() {}

void StartImage(const ImageDescriptor& Descriptor) {
    PosX = Descriptor.Left;
    PosY = Descriptor.Top;
    Pass = 0;
    BitPos = 0;
    RawIndex = 0;
    PixelsLeft = (Descriptor.Width > 0 && Descriptor.Height > 0)
                     ? uint32_t(Descriptor.Width) * uint32_t(Descriptor.Height)
                     : 0;
    FastRunOffset = 0;
    FastRunEnd = 0;
}

void SyncFastRun() {
    TidyFastRun();
    PosX = Add16(PosX, int32_t(FastRunOffset));
    PixelsLeft -= FastRunOffset;
    FastRunOffset = 0;
    FastRunEnd = 0;
}

void EmitPixel(const ImageDescriptor& Descriptor, uint8_t Colour) {
    SyncFastRun();
    // A damaged stream may run on past the image; nothing lands below it.
    if (PixelsLeft == 0) return;
    --PixelsLeft;

    PutPixel(uint16_t(PosX), uint16_t(PosY), Colour);
    PosX = Add16(PosX, 1);
    if (PosX != Add16(Descriptor.Left, Descriptor.Width)) return;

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

void EmitPixelsSlow(const ImageDescriptor& Descriptor, const uint8_t* colours, uint32_t count) {
    while (count > 0) {
        const uint32_t room = FastRunEnd - FastRunOffset;
        if (room > 0) {
            const uint32_t take = std::min(count, room);
            std::memcpy(FastRunBase + FastRunOffset, colours, take);
            FastRunOffset += take;
            colours += take;
            count -= take;
            if (count == 0) return;
        }
        SyncFastRun();
        if (PixelsLeft == 0) return;
        EmitPixel(Descriptor, *colours++);
        --count;
        OpenFastRun(Descriptor);
    }
}
