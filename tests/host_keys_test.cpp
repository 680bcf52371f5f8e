// host_keys_test.cpp -- the window's key presses as the PC keyboard BIOS would store them
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/keys.h"

namespace {

namespace k = host::sdl_key;
using host::KeyMods;

// Checks how a window key code and its modifiers become a PC BIOS keystroke, and which presses are
// held back from the show. Tables of cases go through host::MapKey: one test instance per row for
// keys that give an ASCII and scan code pair, a plain loop for those that give nothing. Pause and
// Ctrl+Pause are told apart by flags. host::EndKeysAllow then filters strokes that are already
// mapped, while host::WindowOwnKey looks at the raw key code and modifiers.
constexpr KeyMods kNone{};
constexpr KeyMods kShift{.shift = true};
constexpr KeyMods kCtrl{.ctrl = true};
constexpr KeyMods kAlt{.alt = true};
constexpr KeyMods kCaps{.caps_lock = true};
// For letters the two cancel out: 'a' gives 'A' with either one alone and 'a' again with both.
constexpr KeyMods kCapsShift{.shift = true, .caps_lock = true};
constexpr KeyMods kNumLock{.num_lock = true};
// Designated initialisers must follow the order of KeyMods' members, so shift comes before ctrl
// and ctrl before alt.
constexpr KeyMods kCtrlShift{.shift = true, .ctrl = true};
constexpr KeyMods kCtrlAlt{.ctrl = true, .alt = true};

// An ascii of 0 marks a key without a character, which a program knows by scan alone: F1 is
// 00h/3Bh. The text in what serves both the failure message and the test's name.
struct KeyCase {
    std::string_view what;
    int key_code;
    KeyMods mods;
    uint8_t ascii;
    uint8_t scan;
};

// Values as an IBM PC's INT 16h returns them: AL the ASCII code, AH the scan code.
constexpr KeyCase kKeyCases[] = {
    {"a", 'a', kNone, 'a', 0x1E},
    {"Shift+a", 'a', kShift, 'A', 0x1E},
    {"Caps Lock a", 'a', kCaps, 'A', 0x1E},
    {"Caps Lock Shift+a", 'a', kCapsShift, 'a', 0x1E},
    {"z", 'z', kNone, 'z', 0x2C},
    {"Shift+q", 'q', kShift, 'Q', 0x10},
    {"Ctrl+C", 'c', kCtrl, 0x03, 0x2E},
    {"Ctrl+Shift+C", 'c', kCtrlShift, 0x03, 0x2E},
    {"Ctrl+A", 'a', kCtrl, 0x01, 0x1E},
    {"Ctrl+Z", 'z', kCtrl, 0x1A, 0x2C},
    {"Alt+X", 'x', kAlt, 0x00, 0x2D},
    {"Enter", k::kReturn, kNone, 0x0D, 0x1C},
    {"Ctrl+Enter", k::kReturn, kCtrl, 0x0A, 0x1C},
    {"keypad Enter", k::kKpEnter, kNone, 0x0D, 0x1C},
    {"Esc", k::kEscape, kNone, 0x1B, 0x01},
    {"Shift+Esc", k::kEscape, kShift, 0x1B, 0x01},
    {"Space", k::kSpace, kNone, 0x20, 0x39},
    {"Backspace", k::kBackspace, kNone, 0x08, 0x0E},
    {"Ctrl+Backspace", k::kBackspace, kCtrl, 0x7F, 0x0E},
    {"Tab", k::kTab, kNone, 0x09, 0x0F},
    {"Shift+Tab", k::kTab, kShift, 0x00, 0x0F},
    {"1", '1', kNone, '1', 0x02},
    {"Shift+1", '1', kShift, '!', 0x02},
    {"Ctrl+2", '2', kCtrl, 0x00, 0x03},
    {"Alt+1", '1', kAlt, 0x00, 0x78},
    {"0", '0', kNone, '0', 0x0B},
    {"Shift+/", '/', kShift, '?', 0x35},
    {"F1", k::kF1, kNone, 0x00, 0x3B},
    {"Shift+F1", k::kF1, kShift, 0x00, 0x54},
    {"Ctrl+F1", k::kF1, kCtrl, 0x00, 0x5E},
    {"Alt+F1", k::kF1, kAlt, 0x00, 0x68},
    {"F5", k::kF5, kNone, 0x00, 0x3F},
    {"F10", k::kF1 + 9, kNone, 0x00, 0x44},
    {"F11", k::kF1 + 10, kNone, 0x00, 0x85},
    {"F12", k::kF12, kNone, 0x00, 0x86},
    {"Up", k::kUp, kNone, 0x00, 0x48},
    {"Down", k::kDown, kNone, 0x00, 0x50},
    {"Left", k::kLeft, kNone, 0x00, 0x4B},
    {"Right", k::kRight, kNone, 0x00, 0x4D},
    {"Shift+Up", k::kUp, kShift, 0x00, 0x48},
    {"Ctrl+Left", k::kLeft, kCtrl, 0x00, 0x73},
    {"Ctrl+Right", k::kRight, kCtrl, 0x00, 0x74},
    {"Home", k::kHome, kNone, 0x00, 0x47},
    {"PgDn", k::kPageDown, kNone, 0x00, 0x51},
    {"Del", k::kDelete, kNone, 0x00, 0x53},
    {"keypad 8, Num Lock off", k::kKp1 + 7, kNone, 0x00, 0x48},
    {"keypad 8, Num Lock on", k::kKp1 + 7, kNumLock, '8', 0x48},
    {"Shift+keypad 8, Num Lock off", k::kKp1 + 7, kShift, '8', 0x48},
    {"keypad 0, Num Lock on", k::kKp0, kNumLock, '0', 0x52},
    {"keypad ., Num Lock on", k::kKpPeriod, kNumLock, '.', 0x53},
    {"keypad +", k::kKpPlus, kNone, '+', 0x4E},
};

// Empty on purpose: it only carries a KeyCase to the test body through GetParam.
class KeyMapping : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyMapping, GivesTheBiosKeystroke) {
    const KeyCase& c = GetParam();
    const auto stroke = host::MapKey(c.key_code, c.mods);
    // ASSERT rather than EXPECT, since the lines below dereference the optional.
    ASSERT_TRUE(stroke.has_value()) << c.what;
    EXPECT_EQ(stroke->ascii, c.ascii) << c.what;
    EXPECT_EQ(stroke->scan, c.scan) << c.what;
    // Holds for Ctrl+C too: it is the ordinary keystroke 03h/2Eh, not a break.
    EXPECT_FALSE(stroke->ctrl_break) << c.what;
}

// googletest wants unique names without spaces or punctuation, so other characters turn into
// underscores and the row's index is appended: "Shift+a" in row 1 becomes Shift_a_1. The index
// keeps apart texts that differ only in punctuation.
INSTANTIATE_TEST_SUITE_P(Window, KeyMapping, testing::ValuesIn(kKeyCases), [](const auto& info) {
    std::string name;
    // The cast matters because std::isalnum is undefined for a negative char.
    for (char c : info.param.what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_" + std::to_string(info.index);
});

// No expected codes here: for these presses MapKey returns an empty optional.
struct IgnoredCase {
    std::string_view what;
    int key_code;
    KeyMods mods;
};

// Presses a PC keyboard BIOS puts nothing in the buffer for.
constexpr IgnoredCase kIgnored[] = {
    {"Caps Lock itself", k::kCapsLock, kNone},
    {"Ctrl+1", '1', kCtrl},
    {"Ctrl+;", ';', kCtrl},
    {"keypad 5, Num Lock off", k::kKp1 + 4, kNone},
    {"Alt+keypad 1", k::kKp1, kAlt},
    {"a key outside the table (Left Shift)", k::FromScancode(225), kShift},
};

TEST(WindowKeys, IgnoresWhatTheBiosIgnores) {
    for (const IgnoredCase& c : kIgnored) {
        EXPECT_FALSE(host::MapKey(c.key_code, c.mods).has_value()) << c.what;
    }
}

// Neither enters the buffer: the BIOS holds the program, or hands the break on.
TEST(WindowKeys, PauseHoldsAndCtrlPauseIsCtrlBreak) {
    // Pause still yields a stroke, unlike the ignored keys, so that the caller can act on its
    // flag.
    const auto pause = host::MapKey(k::kPause, kNone);
    ASSERT_TRUE(pause.has_value());
    EXPECT_TRUE(pause->pause);
    EXPECT_FALSE(pause->ctrl_break);
    const auto ctrl = host::MapKey(k::kPause, kCtrl);
    ASSERT_TRUE(ctrl.has_value());
    EXPECT_TRUE(ctrl->ctrl_break);
    EXPECT_FALSE(ctrl->pause);
}

// --end-keys: what a key press in the window types into the running show.
TEST(WindowKeys, EndKeysLetThroughOnlyTheirKeysAndPause) {
    // The list is built with FindKey, as names on the command line are, while the presses come
    // from MapKey; the test thus also shows that both describe a key alike.
    const std::vector<pc::Keystroke> esc_q = {*host::FindKey("Esc"), *host::FindKey("q")};
    struct Case {
        std::string_view what;
        int key_code;
        KeyMods mods;
        bool typed;
    };
    const Case cases[] = {
        {"Esc", k::kEscape, kNone, true},
        {"q", 'q', kNone, true},
        {"Shift+q: the same key in the other case", 'q', kShift, true},
        {"q with Caps Lock", 'q', {.caps_lock = true}, true},
        {"Ctrl+q: another keystroke on the key", 'q', kCtrl, false},
        {"Alt+Esc", k::kEscape, kAlt, false},
        {"Space", k::kSpace, kNone, false},
        {"w", 'w', kNone, false},
        {"Ctrl+Pause (Ctrl+Break)", k::kPause, kCtrl, false},
        {"Pause", k::kPause, kNone, true},
    };
    for (const Case& c : cases) {
        const auto stroke = host::MapKey(c.key_code, c.mods);
        // Each row must map to a stroke first, so a refusal below comes from the filter and not
        // from MapKey.
        ASSERT_TRUE(stroke.has_value()) << c.what;
        // An allowed q lets Q through as well, but not Ctrl+q, which shares only the key. Pause
        // passes without being listed; Ctrl+Pause does not.
        EXPECT_EQ(host::EndKeysAllow(esc_q, *stroke), c.typed) << c.what;
        // An empty list means no filter at all, so even Ctrl+Break passes.
        EXPECT_TRUE(host::EndKeysAllow({}, *stroke)) << c.what << ": without --end-keys every key is typed";
    }
}

TEST(WindowKeys, WindowKeepsAltEnterAndCtrlF5) {
    using host::WindowKey;
    // Both Enter keys count, although they have different key codes.
    EXPECT_EQ(host::WindowOwnKey(k::kReturn, kAlt), WindowKey::ToggleFullscreen);
    EXPECT_EQ(host::WindowOwnKey(k::kKpEnter, kAlt), WindowKey::ToggleFullscreen);
    EXPECT_EQ(host::WindowOwnKey(k::kF5, kCtrl), WindowKey::Screenshot);
    // Everything else goes to the machine.
    EXPECT_EQ(host::WindowOwnKey(k::kReturn, kNone), WindowKey::None);
    EXPECT_EQ(host::WindowOwnKey(k::kReturn, kCtrl), WindowKey::None);
    EXPECT_EQ(host::WindowOwnKey(k::kF5, kNone), WindowKey::None);
    // The modifiers must match exactly: with Alt added, Ctrl+F5 is no longer the window's key and
    // goes to the machine.
    EXPECT_EQ(host::WindowOwnKey(k::kF5, kCtrlAlt), WindowKey::None);
    EXPECT_EQ(host::WindowOwnKey('c', kCtrl), WindowKey::None);
}

}  // namespace
