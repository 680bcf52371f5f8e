// card_profiles.cpp -- the video cards the machine can be built with
//
// Each profile answers the VBE calls the way one kind of card does, so that
// every outcome of the show's VESA detection can be met for real. Window
// attributes: bit 0 the window exists, bit 1 readable, bit 2 writeable.
#include <array>

#include "pc/virtual/machine.h"
#include "pc/virtual/private/card_profiles.h"

namespace pc {
namespace {

using detail::CardAnswers;
using detail::ModeListKind;

// VBE answers in AX: AL = 4Fh says that the function is supported, AH = 00h that it succeeded and
// 01h that it failed. A BIOS without VBE leaves AX alone, so the novbe row has 4F00h, whose low
// byte is not 4Fh.
constexpr uint16_t kOk = 0x004F;
constexpr uint16_t kFailed = 0x014F;
// Bits 0, 1, 3 and 4: 1 + 2 + 8 + 16 = 1Bh. Clearing bit 0 gives the 1Ah below, so the two differ
// in nothing but support.
constexpr uint16_t kModeOk = 0x001B;          // supported, extended info, colour, graphics
constexpr uint16_t kModeAbsent = 0x001A;      // the same without "supported"
// The window bits from the top of the file added up: 1 + 2 + 4 = 7 for read-write, 1 + 2 = 3 for
// read-only, 1 + 4 = 5 for write-only.
constexpr uint8_t kWindowRW = 0x07;
constexpr uint8_t kWindowRO = 0x03;
constexpr uint8_t kWindowWO = 0x05;
constexpr uint8_t kNoWindow = 0x00;

// The rows are filled by position: name, description, whether there is a VBE, AX after 4F00h,
// signature, kind of mode list, AX after 4F01h, mode attributes, windows A and B, then granularity
// and size in KB. "vbe" is the base and the other rows depart from it only where their case needs
// it: vbe-gran4 has 4 instead of 64 for the granularity and nothing else. Keep the count equal to
// the rows: one too few does not compile, one too many adds a blank card that CardProfiles would
// list.
constexpr std::array<CardAnswers, 17> kCards = {{
    {"vbe", "VBE 1.2, modes 101h/103h/105h, window A read-write at A000h, granularity and size 64 KB",
     true, kOk, {'V', 'E', 'S', 'A'}, ModeListKind::Standard, kOk, kModeOk, kWindowRW, kNoWindow, 64, 64},
    {"vbe128", "as vbe, with a window granularity and size of 128 KB (A000h-BFFFh)",
     true, kOk, {'V', 'E', 'S', 'A'}, ModeListKind::Standard, kOk, kModeOk, kWindowRW, kNoWindow, 128, 128},
    {"novbe", "a plain VGA BIOS: no VESA BIOS Extensions (4F00h leaves AX as it was)",
     false, 0x4F00, {0, 0, 0, 0}, ModeListKind::Standard, kFailed, kModeOk, kWindowRW, kNoWindow, 64, 64},
    {"vbe-info-fails", "4F00h is supported but fails (AX = 014Fh)",
     true, kFailed, {'V', 'E', 'S', 'A'}, ModeListKind::Standard, kOk, kModeOk, kWindowRW, kNoWindow, 64, 64},
    {"vbe-lowercase", "the controller block's signature reads \"vesa\" in lower case",
     true, kOk, {'v', 'e', 's', 'a'}, ModeListKind::Standard, kOk, kModeOk, kWindowRW, kNoWindow, 64, 64},
    {"vbe-signature-vesx", "the controller block's signature reads \"VESx\": only its last letter differs",
     true, kOk, {'V', 'E', 'S', 'x'}, ModeListKind::Standard, kOk, kModeOk, kWindowRW, kNoWindow, 64, 64},
    {"vbe-list-end-first", "the mode list has its terminator FFFFh before 0101h",
     true, kOk, {'V', 'E', 'S', 'A'}, ModeListKind::EndFirst, kOk, kModeOk, kWindowRW, kNoWindow, 64, 64},
    {"vbe-index100", "mode 0101h at index 100 of the mode list (the last index examined)",
     true, kOk, {'V', 'E', 'S', 'A'}, ModeListKind::AtIndex100, kOk, kModeOk, kWindowRW, kNoWindow, 64, 64},
    {"vbe-index101", "mode 0101h at index 101 of the mode list (one beyond the last index examined)",
     true, kOk, {'V', 'E', 'S', 'A'}, ModeListKind::AtIndex101, kOk, kModeOk, kWindowRW, kNoWindow, 64, 64},
    {"vbe-modeinfo-fails", "4F01h fails (AX = 014Fh)",
     true, kOk, {'V', 'E', 'S', 'A'}, ModeListKind::Standard, kFailed, kModeOk, kWindowRW, kNoWindow, 64, 64},
    {"vbe-mode-unsupported", "mode 0101h listed, but its attributes say not supported (bit 0 clear)",
     true, kOk, {'V', 'E', 'S', 'A'}, ModeListKind::Standard, kOk, kModeAbsent, kWindowRW, kNoWindow, 64, 64},
    {"vbe-no-writeable-window", "window A read-only, no window B: no window to write through",
     true, kOk, {'V', 'E', 'S', 'A'}, ModeListKind::Standard, kOk, kModeOk, kWindowRO, kNoWindow, 64, 64},
    {"vbe-window-b", "window A read-only, window B write-only, both at A000h",
     true, kOk, {'V', 'E', 'S', 'A'}, ModeListKind::Standard, kOk, kModeOk, kWindowRO, kWindowWO, 64, 64},
    {"vbe-window-b-readonly", "window A read-write, window B read-only, both at A000h",
     true, kOk, {'V', 'E', 'S', 'A'}, ModeListKind::Standard, kOk, kModeOk, kWindowRW, kWindowRO, 64, 64},
    {"vbe-gran4", "window granularity 4 KB with a window size of 64 KB",
     true, kOk, {'V', 'E', 'S', 'A'}, ModeListKind::Standard, kOk, kModeOk, kWindowRW, kNoWindow, 4, 64},
    {"vbe-size128", "window granularity 64 KB with a window size of 128 KB",
     true, kOk, {'V', 'E', 'S', 'A'}, ModeListKind::Standard, kOk, kModeOk, kWindowRW, kNoWindow, 64, 128},
    {"vbe-unsupported-no-window", "mode 0101h not supported (bit 0 clear) and no writeable window",
     true, kOk, {'V', 'E', 'S', 'A'}, ModeListKind::Standard, kOk, kModeAbsent, kWindowRO, kNoWindow, 64, 64},
}};

// Copies only the name and description of each card, in table order, so the public list needs no
// upkeep of its own: a new row in kCards appears in it by itself. It runs while compiling.
constexpr std::array<CardProfile, kCards.size()> MakeProfileList() {
    std::array<CardProfile, kCards.size()> list{};
    for (size_t i = 0; i < kCards.size(); ++i) list[i] = {kCards[i].name, kCards[i].description};
    return list;
}
constexpr std::array<CardProfile, kCards.size()> kProfileList = MakeProfileList();

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run and
// callers need not copy it.
std::span<const CardProfile> CardProfiles() { return kProfileList; }

// Goes through FindCard, so a name accepted here is one that FindCard finds.
bool HasCardProfile(std::string_view name) { return detail::FindCard(name) != nullptr; }

// Compares whole names, case included: "vbe" finds the first row, "VBE" and "vbe-" find nothing.
// The first match wins, so a second row with the same name would be listed but never reached.
const detail::CardAnswers* detail::FindCard(std::string_view name) {
    for (const auto& card : kCards) {
        // `card` must stay a reference: the address handed out is that of the table's own entry,
        // which outlives the call, where a copy would end with the loop.
        if (card.name == name) return &card;
    }
    // An unknown name gives null rather than a default card, so test the result before using it.
    return nullptr;
}

}  // namespace pc
