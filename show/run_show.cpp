// run_show.cpp -- program entry and show sequence
#include "show/run_show.h"

#include <string_view>

#include "display/bank.h"
#include "display/vesa.h"
#include "display/video_services.h"
#include "effects/fades.h"
#include "effects/flipped_font.h"
#include "effects/scroller.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "picture/picture.h"
#include "show/loaders.h"
#include "show/resource_base.h"

namespace {

constexpr uint16_t kStripBytes = 25600;
constexpr uint8_t kShowModeSelector = 1;

}  // namespace

void StartShow() {
    DisplayInit();
    PictureInit();

    pc::SetCheckBreak(false);
    const pc::ParamText argument = pc::ParamStr(1);
    const std::string_view first(argument.text);
    // Only the exact texts "H" and "/h" match, so "h" or "/H" goes on to the show. The exit comes
    // before the screen is cleared or the mode changes.
    if (first == "H" || first == "/h") pc::Halt(0);

    pc::ClrScr();
    if (!DetectVesa()) {
        pc::WriteLn();
        pc::WriteLn("NO VESA-BIOS available");
        pc::Halt(0);
    }
    // Saved while text mode is still on, because the contents, cursor position and cursor shape
    // belong to that mode.
    SaveTextScreen();
    SetVesaMode(kShowModeSelector);
    // The screen stays off while the sections load, so a failed loader ends the program in
    // graphics mode with a dark screen.
    SetRefresh(0);

    // The block's base is fixed in the executable at build time, never searched for.
    const int32_t base = int32_t(ResourceBase());
    LoadGlyphTable(kProgramFile, base + int32_t(kGlyphSectionOffset));
    LoadCycleTable(kProgramFile, base + int32_t(kCycleSectionOffset));
    LoadMessage(kProgramFile, base + int32_t(kMessageSectionOffset));
    LoadPicture(kProgramFile, base + int32_t(kPictureSectionOffset));
    FadeIn();

    WorkStrip = pc::GetMem(kStripBytes, "RunShow (WorkStrip)");
    BackStrip = pc::GetMem(kStripBytes, "RunShow (BackStrip)");
}

void RunShow() {
    StartShow();
    RunScroller();
    SetTextMode();
    ShowFlippedScreen();
    // Halt ends the program here, which keeps the [[noreturn]] promise.
    pc::Halt(0);
}
