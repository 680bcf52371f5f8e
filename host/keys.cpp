// keys.cpp -- the PC keyboard BIOS's keystrokes for key presses, and the key names of --keys
//
// Each BIOS buffer entry is a word: scan code in the high byte, ASCII in the
// low byte (ASCII 0 for an extended key). A row gives the word for the key
// alone, with Shift, with Ctrl and with Alt; 0 where the BIOS stores nothing.
// Alt wins over Ctrl, Ctrl over Shift, as in the BIOS's own decoding.
#include "host/keys.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace host {
namespace {

namespace k = sdl_key;

// One key's buffer words, looked up by key code. The kind decides which lock key Word sets against
// Shift: Caps Lock for a Letter, Num Lock for a Keypad key, neither for a Plain one.
struct KeyRow {
    int key_code;
    uint16_t normal, shift, ctrl, alt;
    enum class Kind : uint8_t { Plain, Letter, Keypad } kind = Kind::Plain;
    uint16_t numeric = 0;   // keypad: the digit's word when Num Lock is on
};

// Builds a letter's four words from its scan code; c must be lower case, since both offsets count
// from 'a'. Letter('a', 0x1E) gives 0x1E61 alone, 0x1E41 with Shift, 0x1E01 with Ctrl and 0x1E00
// with Alt.
constexpr KeyRow Letter(char c, uint8_t scan) {
    const uint16_t s = uint16_t(scan << 8);
    return {c, uint16_t(s | uint8_t(c)), uint16_t(s | uint8_t(c - 'a' + 'A')),
            uint16_t(s | uint8_t(c - 'a' + 1)), s, KeyRow::Kind::Letter};
}

// The shift column only repeats nav to fill the row: for this kind Word picks between numeric and
// normal and does not read it. The 0 for Alt makes MapKey return nothing.
constexpr KeyRow Keypad(int key_code, uint16_t numeric, uint16_t nav, uint16_t ctrl) {
    return {key_code, nav, nav, ctrl, 0, KeyRow::Kind::Keypad, numeric};
}

// The word of an extended key: Fn(0x3B) is 0x3B00, scan code 0x3B with ASCII 0.
constexpr uint16_t Fn(uint8_t scan) { return uint16_t(scan << 8); }

// FindRow stops at the first match, so a key code must have one row only. A whole word of 0 means
// no keystroke, while a word such as 0x0300 (Ctrl+2) has ASCII 0 but is still typed.
constexpr auto kKeyTable = std::to_array<KeyRow>({
    // key            normal  shift   ctrl    alt
    {k::kEscape,      0x011B, 0x011B, 0x011B, 0x0100},
    {'1',             0x0231, 0x0221, 0,      0x7800},
    {'2',             0x0332, 0x0340, 0x0300, 0x7900},
    {'3',             0x0433, 0x0423, 0,      0x7A00},
    {'4',             0x0534, 0x0524, 0,      0x7B00},
    {'5',             0x0635, 0x0625, 0,      0x7C00},
    {'6',             0x0736, 0x075E, 0x071E, 0x7D00},
    {'7',             0x0837, 0x0826, 0,      0x7E00},
    {'8',             0x0938, 0x092A, 0,      0x7F00},
    {'9',             0x0A39, 0x0A28, 0,      0x8000},
    {'0',             0x0B30, 0x0B29, 0,      0x8100},
    {'-',             0x0C2D, 0x0C5F, 0x0C1F, 0x8200},
    {'=',             0x0D3D, 0x0D2B, 0,      0x8300},
    {k::kBackspace,   0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {k::kTab,         0x0F09, 0x0F00, 0x9400, 0xA500},
    {'[',             0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},
    {']',             0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},
    {k::kReturn,      0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {';',             0x273B, 0x273A, 0,      0x2700},
    {'\'',            0x2827, 0x2822, 0,      0x2800},
    {'`',             0x2960, 0x297E, 0,      0x2900},
    {'\\',            0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},
    {',',             0x332C, 0x333C, 0,      0x3300},
    {'.',             0x342E, 0x343E, 0,      0x3400},
    {'/',             0x352F, 0x353F, 0,      0x3500},
    {k::kSpace,       0x3920, 0x3920, 0x3920, 0x3920},
    Letter('q', 0x10), Letter('w', 0x11), Letter('e', 0x12), Letter('r', 0x13),
    Letter('t', 0x14), Letter('y', 0x15), Letter('u', 0x16), Letter('i', 0x17),
    Letter('o', 0x18), Letter('p', 0x19), Letter('a', 0x1E), Letter('s', 0x1F),
    Letter('d', 0x20), Letter('f', 0x21), Letter('g', 0x22), Letter('h', 0x23),
    Letter('j', 0x24), Letter('k', 0x25), Letter('l', 0x26), Letter('z', 0x2C),
    Letter('x', 0x2D), Letter('c', 0x2E), Letter('v', 0x2F), Letter('b', 0x30),
    Letter('n', 0x31), Letter('m', 0x32),
    {k::kF1,          Fn(0x3B), Fn(0x54), Fn(0x5E), Fn(0x68)},
    {k::kF1 + 1,      Fn(0x3C), Fn(0x55), Fn(0x5F), Fn(0x69)},
    {k::kF1 + 2,      Fn(0x3D), Fn(0x56), Fn(0x60), Fn(0x6A)},
    {k::kF1 + 3,      Fn(0x3E), Fn(0x57), Fn(0x61), Fn(0x6B)},
    {k::kF1 + 4,      Fn(0x3F), Fn(0x58), Fn(0x62), Fn(0x6C)},
    {k::kF1 + 5,      Fn(0x40), Fn(0x59), Fn(0x63), Fn(0x6D)},
    {k::kF1 + 6,      Fn(0x41), Fn(0x5A), Fn(0x64), Fn(0x6E)},
    {k::kF1 + 7,      Fn(0x42), Fn(0x5B), Fn(0x65), Fn(0x6F)},
    {k::kF1 + 8,      Fn(0x43), Fn(0x5C), Fn(0x66), Fn(0x70)},
    {k::kF1 + 9,      Fn(0x44), Fn(0x5D), Fn(0x67), Fn(0x71)},
    {k::kF1 + 10,     Fn(0x85), Fn(0x87), Fn(0x89), Fn(0x8B)},
    {k::kF1 + 11,     Fn(0x86), Fn(0x88), Fn(0x8A), Fn(0x8C)},
    // The grey cursor block: ASCII 0 with and without Shift.
    {k::kInsert,      Fn(0x52), Fn(0x52), Fn(0x92), Fn(0xA2)},
    {k::kDelete,      Fn(0x53), Fn(0x53), Fn(0x93), Fn(0xA3)},
    {k::kHome,        Fn(0x47), Fn(0x47), Fn(0x77), Fn(0x97)},
    {k::kEnd,         Fn(0x4F), Fn(0x4F), Fn(0x75), Fn(0x9F)},
    {k::kPageUp,      Fn(0x49), Fn(0x49), Fn(0x84), Fn(0x99)},
    {k::kPageDown,    Fn(0x51), Fn(0x51), Fn(0x76), Fn(0xA1)},
    {k::kUp,          Fn(0x48), Fn(0x48), Fn(0x8D), Fn(0x98)},
    {k::kDown,        Fn(0x50), Fn(0x50), Fn(0x91), Fn(0xA0)},
    {k::kLeft,        Fn(0x4B), Fn(0x4B), Fn(0x73), Fn(0x9B)},
    {k::kRight,       Fn(0x4D), Fn(0x4D), Fn(0x74), Fn(0x9D)},
    {k::kKpDivide,    0x352F, 0x352F, Fn(0x95), Fn(0xA4)},
    {k::kKpMultiply,  0x372A, 0x372A, Fn(0x96), Fn(0x37)},
    {k::kKpMinus,     0x4A2D, 0x4A2D, Fn(0x8E), Fn(0x4A)},
    {k::kKpPlus,      0x4E2B, 0x4E2B, Fn(0x90), Fn(0x4E)},
    {k::kKpEnter,     0x1C0D, 0x1C0D, 0x1C0A, Fn(0xA6)},
    // Keypad digits: with Num Lock (or Shift without it) the digit, else the
    // cursor key printed on it. Alt with a keypad digit starts the BIOS's
    // decimal entry, which a window cannot finish: nothing.
    //       key             numeric  nav       ctrl
    Keypad(k::kKp0,          0x5230, Fn(0x52), Fn(0x92)),
    Keypad(k::kKp1,          0x4F31, Fn(0x4F), Fn(0x75)),
    Keypad(k::kKp1 + 1,      0x5032, Fn(0x50), Fn(0x91)),
    Keypad(k::kKp1 + 2,      0x5133, Fn(0x51), Fn(0x76)),
    Keypad(k::kKp1 + 3,      0x4B34, Fn(0x4B), Fn(0x73)),
    Keypad(k::kKp1 + 4,      0x4C35, 0,        Fn(0x8F)),
    Keypad(k::kKp1 + 5,      0x4D36, Fn(0x4D), Fn(0x74)),
    Keypad(k::kKp1 + 6,      0x4737, Fn(0x47), Fn(0x77)),
    Keypad(k::kKp1 + 7,      0x4838, Fn(0x48), Fn(0x8D)),
    Keypad(k::kKp1 + 8,      0x4939, Fn(0x49), Fn(0x84)),
    Keypad(k::kKpPeriod,     0x532E, Fn(0x53), Fn(0x93)),
});

// Null for a key without a row, such as Caps Lock. Pause has none either; MapKey deals with it
// before it comes here.
const KeyRow* FindRow(int key_code) {
    for (const KeyRow& row : kKeyTable) {
        if (row.key_code == key_code) return &row;
    }
    return nullptr;
}

// The names of --keys, each a key press of the table above.
struct KeyName {
    std::string_view name;
    int key_code;
    KeyMods mods;
};

constexpr KeyMods kAlone{}, kWithShift{.shift = true}, kWithCtrl{.ctrl = true};
// The names of single letters and digits are one-character views cut from these strings, which
// last as long as the program, so the table can hold views without owning text.
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kFunctionNames[12] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                 "F7", "F8", "F9", "F10", "F11", "F12"};
constexpr KeyName kNamedKeys[] = {
    {"Esc", k::kEscape, kAlone},       {"Enter", k::kReturn, kAlone},   {"Space", k::kSpace, kAlone},
    {"Tab", k::kTab, kAlone},          {"Backspace", k::kBackspace, kAlone},
    {"Up", k::kUp, kAlone},            {"Down", k::kDown, kAlone},      {"Left", k::kLeft, kAlone},
    {"Right", k::kRight, kAlone},      {"Home", k::kHome, kAlone},      {"End", k::kEnd, kAlone},
    {"PgUp", k::kPageUp, kAlone},      {"PgDn", k::kPageDown, kAlone},  {"Ins", k::kInsert, kAlone},
    {"Del", k::kDelete, kAlone},       {"Ctrl+C", 'c', kWithCtrl},      {"Ctrl+Break", k::kPause, kWithCtrl},
    {"Pause", k::kPause, kAlone},
};

// Must equal the number of entries MakeNameTable writes: 18 named keys and 74 generated ones make
// 92. If it were too small, the constant evaluation would write past the array and fail to
// compile; if too large, entries with an empty name would be left over.
constexpr size_t kNameCount = std::size(kNamedKeys) + 26 + 26 + 10 + 12;

constexpr std::array<KeyName, kNameCount> MakeNameTable() {
    std::array<KeyName, kNameCount> table{};
    size_t n = 0;
    for (const KeyName& key : kNamedKeys) table[n++] = key;
    for (size_t i = 0; i < 26; ++i) {
        // The key code is the lower-case letter in both entries, because the rows of the key table
        // are keyed by it; only Shift tells them apart. "A" thus becomes 'a' with Shift, which
        // Word turns into 0x1E41.
        table[n++] = {kUpper.substr(i, 1), kLower[i], kWithShift};
        table[n++] = {kLower.substr(i, 1), kLower[i], kAlone};
    }
    for (size_t i = 0; i < 10; ++i) table[n++] = {kDigits.substr(i, 1), kDigits[i], kAlone};
    for (size_t i = 0; i < 12; ++i) table[n++] = {kFunctionNames[i], k::kF1 + int(i), kAlone};
    return table;
}
constexpr auto kNames = MakeNameTable();

// Alt and Ctrl are tested first, so the lock keys have no effect on their words. For letters and
// the keypad, Shift and the lock cancel each other: keypad 7 gives 0x4737 with Num Lock alone or
// Shift alone, and 0x4700 with both or neither.
uint16_t Word(const KeyRow& row, KeyMods mods) {
    if (mods.alt) return row.alt;
    if (mods.ctrl) return row.ctrl;
    switch (row.kind) {
    case KeyRow::Kind::Letter: return (mods.shift != mods.caps_lock) ? row.shift : row.normal;
    case KeyRow::Kind::Keypad: return (mods.shift != mods.num_lock) ? row.numeric : row.normal;
    case KeyRow::Kind::Plain: break;
    }
    return mods.shift ? row.shift : row.normal;
}

}  // namespace

// These presses also have words in the key table (Alt+Enter is 0x1C00), so MapKey would type them;
// a caller has to ask here first. Alt+Enter counts whatever Ctrl and Shift are, while Ctrl+F5
// counts only without Alt.
WindowKey WindowOwnKey(int key_code, KeyMods mods) {
    if (mods.alt && (key_code == sdl_key::kReturn || key_code == sdl_key::kKpEnter)) {
        return WindowKey::ToggleFullscreen;
    }
    if (mods.ctrl && !mods.alt && key_code == sdl_key::kF5) return WindowKey::Screenshot;
    return WindowKey::None;
}

bool EndKeysAllow(std::span<const pc::Keystroke> end_keys, const pc::Keystroke& key) {
    if (end_keys.empty() || key.pause) return true;
    // Only a to z are folded, and the scan code must match as well: the 5 of the top row (0x0635)
    // does not allow keypad 5 (0x4C35), whereas keypad Enter passes for Enter because both are
    // 0x1C0D.
    const auto fold = [](uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; };
    return std::any_of(end_keys.begin(), end_keys.end(), [&](const pc::Keystroke& allowed) {
        return allowed.ctrl_break == key.ctrl_break && allowed.scan == key.scan && fold(allowed.ascii) == fold(key.ascii);
    });
}

bool TypeKey(std::span<const pc::Keystroke> end_keys, const pc::Keystroke& key) {
    // The list is asked only while the machine runs. On false nothing was pushed and the key is
    // lost, not kept for later.
    if (!pc::Paused() && !EndKeysAllow(end_keys, key)) return false;
    pc::PushKey(key);
    return true;
}

std::optional<pc::Keystroke> MapKey(int key_code, KeyMods mods) {
    // Handled ahead of the table because these two presses have no buffer word: the keystroke
    // carries a flag, with ASCII and scan code both 0. Ctrl is tested first, so Ctrl+Pause is a
    // break and does not hold the machine.
    if (key_code == sdl_key::kPause) {
        if (mods.ctrl) return pc::Keystroke{0, 0, true};
        return pc::Keystroke{0, 0, false, true};
    }
    const KeyRow* row = FindRow(key_code);
    if (!row) return std::nullopt;
    const uint16_t word = Word(*row, mods);
    if (word == 0) return std::nullopt;
    // Splits the word into ASCII and scan code: 0x1E61 becomes ASCII 0x61 ('a') and scan code
    // 0x1E.
    return pc::Keystroke{uint8_t(word & 0xFF), uint8_t(word >> 8), false};
}

std::optional<pc::Keystroke> FindKey(std::string_view name) {
    // A letter keeps its case (a and A are two keys); other names are matched without it.
    auto it = std::find_if(kNames.begin(), kNames.end(), [&](const KeyName& key) { return key.name == name; });
    // The second pass ignores case and runs only when no name matched exactly. Every single letter
    // is found by the first pass; without it, "a" would stop at "A", which comes earlier in the
    // table.
    if (it == kNames.end()) {
        // The cast is needed because std::tolower is undefined for negative values, which a plain
        // char above 127 can have.
        const auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
        it = std::find_if(kNames.begin(), kNames.end(), [&](const KeyName& key) {
            // The sizes are compared first because std::equal reads as many characters from
            // key.name as name has.
            return key.name.size() == name.size() &&
                   std::equal(name.begin(), name.end(), key.name.begin(),
                              [&](char x, char y) { return lower(x) == lower(y); });
        });
    }
    if (it == kNames.end()) return std::nullopt;
    // Going through MapKey makes a name give the same keystroke as the press itself: "Ctrl+C" is
    // 'c' with Ctrl, hence 0x2E03.
    return MapKey(it->key_code, it->mods);
}

}  // namespace host
