// fades.cpp -- palette fade-in and fade-out
//
// A DAC component is 6 bits: the picture's 8-bit component shifted right by
// 2, truncated.
#include "effects/fades.h"

#include "display/video_services.h"
#include "pc/console.h"
#include "picture/picture.h"

namespace {

constexpr int kPaletteEntries = 256;
constexpr int kFadeOutSteps = 64;
// Longer than one 16.7 ms refresh at 59.94 Hz, so FadeIn catches about every second retrace and
// its 256 entries take roughly 8.5 seconds.
constexpr uint16_t kFadeInPauseMs = 25;
constexpr uint16_t kFadeOutPauseMs = 35;

// Stops at zero; a plain decrement would wrap a black component to 255.
uint8_t Darker(uint8_t component) { return component > 0 ? uint8_t(component - 1) : 0; }

}  // namespace

void FadeIn() {
    // Entry 255 keeps its colour until its own turn.
    for (int i = 0; i < kPaletteEntries - 1; ++i) SetDacEntry(uint8_t(i), 0, 0, 0);
    SetRefresh(1);
    for (int i = 0; i < kPaletteEntries; ++i) {
        WaitRetrace();
        const RgbTriple& c = PictureColours[i];
        SetDacEntry(uint8_t(i), uint8_t(c.red >> 2), uint8_t(c.green >> 2), uint8_t(c.blue >> 2));
        pc::Delay(kFadeInPauseMs);
    }
}

// Overwrites PictureColours in place, first scaling it to DAC units, so FadeIn cannot use the
// table again until it is refilled.
void FadeOut() {
    for (int i = kPaletteEntries - 1; i >= 0; --i) {
        RgbTriple& c = PictureColours[i];
        c.red = uint8_t(c.red >> 2);
        c.green = uint8_t(c.green >> 2);
        c.blue = uint8_t(c.blue >> 2);
    }
    // Each step writes before it darkens, so a full component of 63 goes out as 63 in step 1 and
    // as 0 in step 64.
    for (int step = 1; step <= kFadeOutSteps; ++step) {
        WaitRetrace();
        for (int i = 0; i < kPaletteEntries; ++i) {
            RgbTriple& c = PictureColours[i];
            SetDacEntry(uint8_t(i), c.red, c.green, c.blue);
            c.red = Darker(c.red);
            c.green = Darker(c.green);
            c.blue = Darker(c.blue);
        }
        pc::Delay(kFadeOutPauseMs);
    }
}
