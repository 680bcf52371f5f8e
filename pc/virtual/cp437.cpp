// cp437.cpp -- code page 437 as the PC's screen draws it, and UTF-8 both ways
#include "pc/virtual/cp437.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace pc {
namespace {

// The screen's character for each byte, as in the video BIOS's ROM font.
// 00h is U+0000 so that the way back stays one to one; the screen draws it blank.
// tools/cp437.py reads this table for the font generators.
constexpr std::array<char32_t, 256> kCp437 = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20h
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28h
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30h
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38h
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40h
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48h
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50h
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58h
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60h
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68h
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70h
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78h
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

// (code point, byte) sorted by code point, for the way back.
constexpr std::array<std::pair<char32_t, uint8_t>, 256> SortedByCodePoint() {
    // Pairs compare by code point first and byte second, so a plain sort gives the order that the
    // binary search in Cp437Byte relies on.
    std::array<std::pair<char32_t, uint8_t>, 256> table{};
    for (int b = 0; b < 256; ++b) table[b] = {kCp437[b], static_cast<uint8_t>(b)};
    std::sort(table.begin(), table.end());
    return table;
}
// Evaluated at compile time from kCp437, so a change to that table carries over to the way back by
// itself.
constexpr auto kByCodePoint = SortedByCodePoint();

}  // namespace

char32_t Cp437CodePoint(uint8_t byte) { return kCp437[byte]; }

// Binary search for the first pair not below {code_point, 0}. Zero is the lowest byte, so a pair
// with this code point is never skipped: U+00E9 lands on {E9h, 82h} and gives 82h. A code point
// the table lacks lands on a larger neighbour or the end, hence both tests.
std::optional<uint8_t> Cp437Byte(char32_t code_point) {
    auto it = std::lower_bound(kByCodePoint.begin(), kByCodePoint.end(), std::pair<char32_t, uint8_t>{code_point, 0});
    if (it == kByCodePoint.end() || it->first != code_point) return std::nullopt;
    return it->second;
}

// The caller must make sure that pos is below text.size(), because the lead byte is read before
// any length check. code_point is written only on success.
bool NextUtf8(std::string_view text, size_t& pos, char32_t& code_point) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(pos);
    size_t length;
    char32_t value;
    // The lowest value that needs this sequence length; anything below it is an overlong form.
    char32_t smallest;
    if (lead < 0x80) {
        code_point = lead;
        pos += 1;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        // A stray continuation byte (80h to BFh) or F8h and above cannot start a sequence.
        pos += 1;
        return false;
    }
    if (pos + length > text.size()) {
        pos += 1;
        return false;
    }
    for (size_t i = 1; i < length; ++i) {
        // Only the lead is skipped on failure, so the byte that broke the sequence is read again
        // as a possible lead: C3h 41h fails once, then yields 'A'.
        if ((byte(pos + i) & 0xC0) != 0x80) {
            pos += 1;
            return false;
        }
        // Each continuation byte adds six bits: C3h A9h starts with 3, then 3 << 6 | 29h gives
        // E9h.
        value = value << 6 | (byte(pos + i) & 0x3F);
    }
    // The bit patterns alone would let these through: C0h 80h decodes to 0, EDh A0h 80h to D800h,
    // and F4h 90h 80h 80h to 110000h.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        pos += 1;
        return false;
    }
    code_point = value;
    pos += length;
    return true;
}

// The inverse of NextUtf8, but without its range checks: surrogates and values above 10FFFFh are
// the caller's to keep out. For example, U+2588 becomes E2h 96h 88h.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Cp437ToUtf8(std::span<const uint8_t> bytes) {
    std::string out;
    // A lower bound only, since table entries from U+0080 on take two or three bytes.
    out.reserve(bytes.size());
    for (uint8_t b : bytes) AppendUtf8(out, b == 0 ? U' ' : kCp437[b]);
    return out;
}

std::string DescribeCharacter(char32_t cp) {
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(cp));
    // The character itself must not reach the message here, as it would act on the terminal.
    if (IsHiddenCharacter(cp)) return number;
    std::string out = "'";
    AppendUtf8(out, cp);
    return out + "' (" + number + ")";
}

bool IsHiddenCharacter(char32_t cp) {
    // Both ends are inclusive. U+00A0 lies just past the second range and so counts as visible.
    constexpr char32_t kRanges[][2] = {
        {0x00, 0x1F},       // C0 controls
        {0x7F, 0x9F},       // DEL and the C1 controls
        {0x061C, 0x061C},   // Arabic letter mark
        {0x200E, 0x200F},   // left-to-right and right-to-left marks
        {0x2028, 0x202E},   // line and paragraph separators, embeddings and overrides
        {0x2066, 0x2069},   // isolates
    };
    for (const auto& r : kRanges) {
        if (cp >= r[0] && cp <= r[1]) return true;
    }
    return false;
}

std::string EscapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    // NextUtf8 moves pos on by at least one byte even on failure, so the loop ends.
    while (pos < text.size()) {
        const size_t start = pos;
        char32_t cp = 0;
        char code[16];
        if (!NextUtf8(text, pos, cp)) {
            // The cast to uint8_t stops sign extension, which could print FFh as ffffffff. Only
            // bytes from 80h up can fail, so this form never collides with the \x of a control
            // below 80h.
            std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned>(static_cast<uint8_t>(text[start])));
            out += code;
        } else if (cp == 0) {
            // Tested before IsHiddenCharacter, which also covers 0 and would give \x00.
            out += "\\0";
        } else if (cp == U'\\') {
            // Doubling keeps a backslash typed in the text apart from one that starts an escape.
            out += "\\\\";
        } else if (IsHiddenCharacter(cp)) {
            std::snprintf(code, sizeof code, cp < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(cp));
            out += code;
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

}  // namespace pc
