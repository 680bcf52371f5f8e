// pc_cp437_test.cpp -- code page 437 both ways, and UTF-8 reading and writing
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pc/virtual/cp437.h"

namespace {

TEST(Cp437, CodesShowTheirCharacters) {
    struct Case {
        uint8_t code;
        std::string_view utf8;
    };
    const Case cases[] = {
        {0x00, " "},  {0x01, "☺"}, {0x03, "♥"}, {0x0A, "◙"}, {0x10, "►"}, {0x11, "◄"}, {0x1F, "▼"},
        {0x20, " "},  {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x81, "ü"}, {0x84, "ä"},
        {0x9E, "₧"},  {0x9F, "ƒ"}, {0xA8, "¿"}, {0xA9, "⌐"}, {0xB0, "░"}, {0xB3, "│"}, {0xC4, "─"},
        {0xC9, "╔"},  {0xCD, "═"}, {0xDB, "█"}, {0xDF, "▀"}, {0xE0, "α"}, {0xE1, "ß"}, {0xE6, "µ"},
        {0xEC, "∞"},  {0xF9, "∙"}, {0xFA, "·"}, {0xFB, "√"}, {0xFD, "²"}, {0xFE, "■"}, {0xFF, "\u00A0"},
    };
    for (const Case& c : cases) {
        // The code is printed as an int because a uint8_t would come out as a raw character in the
        // failure message.
        EXPECT_EQ(pc::Cp437ToUtf8(std::vector<uint8_t>{c.code}), c.utf8) << int(c.code);
    }
    const std::vector<uint8_t> ascii = {'N', 'O', ' ', 'V', 'E', 'S', 'A'};
    EXPECT_EQ(pc::Cp437ToUtf8(ascii), "NO VESA");
}

// From 01h on every code has a printable character of its own (00h is U+0000).
TEST(Cp437, EveryCodeHasItsOwnCharacter) {
    std::set<char32_t> seen;
    for (int code = 1; code < 256; ++code) {
        const char32_t c = pc::Cp437CodePoint(uint8_t(code));
        EXPECT_NE(c, 0u) << code;
        // The gap from 7Fh to 9Fh leaves out DEL and the C1 controls. A0h itself is allowed
        // because code FFh is the no-break space.
        EXPECT_TRUE(c >= 0x20 && (c < 0x7F || c >= 0xA0)) << "control character for " << code;
        // insert() reports false in second when the character is already in the set, which means
        // an earlier code gave the same one.
        EXPECT_TRUE(seen.insert(c).second) << "duplicate for " << code;
        // Printable ASCII must map to itself. 7Fh is left out of this range since it shows as ⌂,
        // not as the control character of that number.
        if (code >= 0x20 && code < 0x7F) {
            EXPECT_EQ(c, char32_t(code));
        }
    }
}

// Each code's UTF-8 reads back as its character.
TEST(Cp437, EveryCodeRoundTripsThroughUtf8) {
    for (int code = 1; code < 256; ++code) {
        const char32_t c = pc::Cp437CodePoint(uint8_t(code));
        const std::string utf8 = pc::Cp437ToUtf8(std::vector<uint8_t>{uint8_t(code)});
        size_t pos = 0;
        char32_t decoded = 0;
        // Checking pos against the size proves that the code gave exactly one character, with no
        // bytes left over after it.
        EXPECT_TRUE(pc::NextUtf8(utf8, pos, decoded) && pos == utf8.size() && decoded == c) << code;
    }
}

TEST(Cp437, CharactersTheShowCanDraw) {
    // A byte of -1 marks a character that code page 437 lacks, for which the lookup must return no
    // value instead of a substitute.
    const struct {
        char32_t cp;
        int byte;
    } cases[] = {
        {U'A', 65},      {U'~', 126},     {U'ü', 129},     {U'ä', 132},     {U'ö', 148},     {U'Ä', 142},
        {U'ß', 225},     {U'☺', 1},       {U'♥', 3},       {U'♪', 13},      {U'♫', 14},      {U'→', 26},
        {U'⌂', 127},     {U'░', 176},     {U'─', 196},     {U'│', 179},     {U'┼', 197},     {U'═', 205},
        {U'╔', 201},     {U'█', 219},     {U'\u00A0', 255}, {U'€', -1},      {U'ẞ', -1},      {U'\t', -1},
        {U'\U0001F600', -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(pc::DescribeCharacter(c.cp));
        const auto byte = pc::Cp437Byte(c.cp);
        if (c.byte < 0) {
            EXPECT_FALSE(byte.has_value());
        } else {
            ASSERT_TRUE(byte.has_value());
            EXPECT_EQ(*byte, c.byte);
            EXPECT_EQ(pc::Cp437CodePoint(uint8_t(c.byte)), c.cp);
        }
    }
}

TEST(Cp437, EveryByteHasItsOwnCharacter) {
    for (int b = 0; b < 256; ++b) {
        // Going from byte to character and back covers all 256 codes, 00h included. It can only
        // succeed if no two codes share a character, since the way back could return just one of
        // them.
        const auto back = pc::Cp437Byte(pc::Cp437CodePoint(uint8_t(b)));
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(*back, b);
    }
}

TEST(Cp437, Utf8ReaderRejectsMalformedSequences) {
    const struct {
        const char* bytes;
        bool good;
        char32_t cp;
    } cases[] = {
        {"a", true, U'a'},         {"\xC3\xA4", true, U'ä'},    {"\xE2\x99\xA5", true, U'♥'},
        {"\xF0\x9F\x98\x80", true, U'\U0001F600'},
        {"\xFF", false, 0},        {"\xC3", false, 0},          {"\xC0\x80", false, 0},   // cut, overlong
        {"\xED\xA0\x80", false, 0},                                                      // a surrogate
        {"\xE2\x28\xA1", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        size_t pos = 0;
        char32_t cp = 0;
        EXPECT_EQ(pc::NextUtf8(c.bytes, pos, cp), c.good);
        if (c.good) {
            EXPECT_EQ(cp, c.cp);
            // The position must end up just behind the sequence: 2 for ä, 3 for ♥, 4 for the
            // emoji.
            EXPECT_EQ(pos, std::string(c.bytes).size());
        } else {
            // A malformed sequence moves the position by a single byte, whatever length its lead
            // byte promised. After E2 28 A1 fails, the next read starts at 28h, so a valid
            // character behind a bad byte is not swallowed.
            EXPECT_EQ(pos, 1u);
        }
    }
}

// Echoed input must not change the terminal's line: what would is escaped,
// and everything printable, in any script, stays as it is.
TEST(Cp437, EscapedTextShowsWhatWouldChangeTheLine) {
    using namespace std::string_literals;
    const struct {
        std::string text, shown;
    } cases[] = {
        {"plain ÄÖü ☺ 日本", "plain ÄÖü ☺ 日本"},
        {"a\0b"s, "a\\0b"},
        {"\x1b[2J\r\n\t\x7f", "\\x1b[2J\\x0d\\x0a\\x09\\x7f"},
        {"abc\u202Edef", "abc\\u202edef"},             // right-to-left override
        {"\u200E\u200F\u2066\u2069\u061C", "\\u200e\\u200f\\u2066\\u2069\\u061c"},
        {"\u2028\u0085", "\\u2028\\u0085"},             // line separator, next line
        {"\xFF\xC3", "\\xff\\xc3"},                      // not UTF-8
        {"back\\slash", "back\\\\slash"},
        {"\u202F\u00A0", "\u202F\u00A0"},               // spaces that show as spaces
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // The backslash is doubled so that the result stays unambiguous: an escape character shows
        // as \x1b, but those four characters typed as text show as \\x1b.
        EXPECT_EQ(pc::EscapedText(c.text), c.shown);
    }
    EXPECT_EQ(pc::DescribeCharacter(U'\u202E'), "U+202E");
}

}  // namespace
