// page_keys_test.cpp -- the page's key presses (KeyboardEvent.code and modifier bits) as PC keystrokes
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "host/web/page_keys.h"

namespace {

using host::kPageAlt;
using host::kPageCtrl;
using host::kPageNumLock;
using host::kPageShift;
using host::kPageCapsLock;

struct PageKeyCase {
    std::string_view code;
    unsigned mods;
    uint16_t word;   // scan code << 8 | ASCII, as INT 16h returns it; 0: no keystroke
};

// A key pressed in the page, through the window's table, as the PC BIOS stores it.
std::optional<pc::Keystroke> Press(std::string_view code, unsigned mods) {
    const std::optional<int> key = host::KeyCodeOfDomCode(code);
    if (!key) return std::nullopt;
    return host::MapKey(*key, host::ModsOfPageBits(mods));
}

TEST(PageKeys, GiveTheKeystrokesOfThePcKeyboard) {
    const PageKeyCase cases[] = {
        {"KeyA", 0, 0x1E61},
        {"KeyA", kPageShift, 0x1E41},
        {"KeyA", kPageCapsLock, 0x1E41},
        {"KeyZ", kPageCtrl, 0x2C1A},
        {"KeyC", kPageCtrl, 0x2E03},            // Ctrl+C, which DOS takes as a break
        {"Digit1", 0, 0x0231},
        {"Digit0", kPageShift, 0x0B29},
        {"Digit2", kPageCtrl, 0x0300},
        {"Minus", 0, 0x0C2D},
        {"Backquote", kPageShift, 0x297E},
        {"Quote", 0, 0x2827},
        {"Space", 0, 0x3920},
        {"Enter", 0, 0x1C0D},
        {"Escape", 0, 0x011B},
        {"Backspace", kPageCtrl, 0x0E7F},
        {"Tab", kPageShift, 0x0F00},
        {"F1", 0, 0x3B00},
        {"F1", kPageAlt, 0x6800},
        {"F10", 0, 0x4400},
        {"F11", 0, 0x8500},
        {"F12", kPageShift, 0x8800},
        {"ArrowUp", 0, 0x4800},
        {"ArrowLeft", kPageCtrl, 0x7300},
        {"Delete", 0, 0x5300},
        {"PageDown", 0, 0x5100},
        {"Numpad7", kPageNumLock, 0x4737},
        {"Numpad7", 0, 0x4700},
        {"Numpad0", kPageNumLock, 0x5230},
        {"Numpad9", kPageNumLock, 0x4939},
        {"NumpadDecimal", kPageNumLock, 0x532E},
        {"NumpadEnter", 0, 0x1C0D},
        {"NumpadAdd", 0, 0x4E2B},
        {"NumpadDivide", 0, 0x352F},
        // Keys with no PC keystroke, and codes that only look like key names.
        {"ShiftLeft", 0, 0},
        {"MetaLeft", 0, 0},
        {"IntlBackslash", 0, 0},
        {"F13", 0, 0},
        {"F0", 0, 0},
        {"F01", 0, 0},
        {"Numpad10", 0, 0},
        {"Numpad", 0, 0},
        {"KeyAB", 0, 0},
        {"Keya", 0, 0},
        {"Digit", 0, 0},
        {"", 0, 0},
    };
    for (const PageKeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " mods " << c.mods);
        const std::optional<pc::Keystroke> key = Press(c.code, c.mods);
        if (c.word == 0) {
            EXPECT_FALSE(key.has_value());
            continue;
        }
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->ascii, c.word & 0xFF);
        EXPECT_EQ(key->scan, c.word >> 8);
        EXPECT_FALSE(key->ctrl_break);
    }
    const std::optional<pc::Keystroke> ctrl_pause = Press("Pause", kPageCtrl);
    ASSERT_TRUE(ctrl_pause.has_value());
    EXPECT_TRUE(ctrl_pause->ctrl_break);
    const std::optional<pc::Keystroke> pause = Press("Pause", 0);
    ASSERT_TRUE(pause.has_value());
    EXPECT_TRUE(pause->pause);
}

// The window's own keys are the page's too: Alt+Enter for full screen, Ctrl+F5 for a screenshot.
TEST(PageKeys, TheWindowsOwnKeysAreThePagesOwn) {
    const struct {
        std::string_view code;
        unsigned mods;
        host::WindowKey own;
    } cases[] = {
        {"Enter", kPageAlt, host::WindowKey::ToggleFullscreen},
        {"NumpadEnter", kPageAlt, host::WindowKey::ToggleFullscreen},
        {"F5", kPageCtrl, host::WindowKey::Screenshot},
        {"F5", 0, host::WindowKey::None},
        {"Enter", 0, host::WindowKey::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::optional<int> key = host::KeyCodeOfDomCode(c.code);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(host::WindowOwnKey(*key, host::ModsOfPageBits(c.mods)), c.own);
    }
}

}  // namespace
