// page_keys.cpp -- KeyboardEvent.code to the window's key codes
#include "host/web/page_keys.h"

#include <array>
#include <charconv>

namespace host {
namespace {

namespace k = sdl_key;

struct DomKey {
    std::string_view code;
    int key_code;
};

// Letters, digits, F1 to F12 and the keypad digits follow from their names.
constexpr auto kDomKeys = std::to_array<DomKey>({
    {"Escape", k::kEscape},       {"Minus", '-'},           {"Equal", '='},
    {"Backspace", k::kBackspace}, {"Tab", k::kTab},         {"BracketLeft", '['},
    {"BracketRight", ']'},        {"Enter", k::kReturn},    {"Semicolon", ';'},
    {"Quote", '\''},              {"Backquote", '`'},       {"Backslash", '\\'},
    {"Comma", ','},               {"Period", '.'},          {"Slash", '/'},
    {"Space", k::kSpace},         {"CapsLock", k::kCapsLock}, {"Pause", k::kPause},
    {"Insert", k::kInsert},       {"Delete", k::kDelete},   {"Home", k::kHome},
    {"End", k::kEnd},             {"PageUp", k::kPageUp},   {"PageDown", k::kPageDown},
    {"ArrowUp", k::kUp},          {"ArrowDown", k::kDown},  {"ArrowLeft", k::kLeft},
    {"ArrowRight", k::kRight},    {"NumpadDivide", k::kKpDivide}, {"NumpadMultiply", k::kKpMultiply},
    {"NumpadSubtract", k::kKpMinus}, {"NumpadAdd", k::kKpPlus}, {"NumpadEnter", k::kKpEnter},
    {"NumpadDecimal", k::kKpPeriod},
});

// The number after `prefix` in `code`, when it is all digits.
std::optional<int> NumberAfter(std::string_view code, std::string_view prefix) {
    if (!code.starts_with(prefix) || code.size() == prefix.size()) return std::nullopt;
    const std::string_view digits = code.substr(prefix.size());
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A leftover character or a number too large for int is refused, and so is a leading zero:
    // "F1x" and "F01" give nothing, while "Numpad0" gives 0.
    if (error != std::errc() || end != digits.data() + digits.size() || (digits[0] == '0' && digits.size() > 1)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Tries the names that follow a pattern first, then the table. A name that only shares a prefix
// falls through: "NumpadEnter" has no number after "Numpad", so the table answers for it.
std::optional<int> KeyCodeOfDomCode(std::string_view code) {
    // The key code is the lower-case letter, "KeyC" giving 'c'; Shift and Caps Lock travel apart,
    // in the modifier bits.
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') return code[3] - 'A' + 'a';
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') return code[5];
    // Keypad 0 has its own case because the codes are counted up from kKp1: "Numpad7" gives kKp1 +
    // 6.
    if (const auto n = NumberAfter(code, "Numpad"); n && *n <= 9) return *n == 0 ? k::kKp0 : k::kKp1 + *n - 1;
    // "F5" gives kF1 + 4. "F13" is out of range, is not in the table either, and so gives nothing.
    if (const auto n = NumberAfter(code, "F"); n && *n >= 1 && *n <= 12) return k::kF1 + *n - 1;
    for (const DomKey& key : kDomKeys) {
        if (key.code == code) return key.key_code;
    }
    return std::nullopt;
}

// Each bit is tested on its own, so they combine freely: 5 is kPageShift and kPageAlt together and
// sets both shift and alt.
KeyMods ModsOfPageBits(unsigned bits) {
    KeyMods mods;
    mods.shift = (bits & kPageShift) != 0;
    mods.ctrl = (bits & kPageCtrl) != 0;
    mods.alt = (bits & kPageAlt) != 0;
    mods.caps_lock = (bits & kPageCapsLock) != 0;
    mods.num_lock = (bits & kPageNumLock) != 0;
    return mods;
}

}  // namespace host
