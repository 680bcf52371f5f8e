// host_cp437_test.cpp -- code page 437 shown as UTF-8, and the text rows of a page
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "host/cp437.h"
#include "host/headless.h"
#include "tools/pack/cp437.h"

namespace {

// Compares the code page 437 tables with known characters and with each other, then checks how a
// text page becomes lines of text. The first three tests convert single codes and hold them
// against literal UTF-8, against every code seen before and against the packer's reverse lookup.
// The last two build pages of character and attribute byte pairs, mostly through BlankPage and
// Put, and compare what host::TextRows returns.
TEST(HostCp437, CodesShowTheirCharacters) {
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
        EXPECT_EQ(host::Cp437ToUtf8(std::vector<uint8_t>{c.code}), c.utf8) << int(c.code);
    }
    const std::vector<uint8_t> ascii = {'N', 'O', ' ', 'V', 'E', 'S', 'A'};
    EXPECT_EQ(host::Cp437ToUtf8(ascii), "NO VESA");
}

// Only 00h and 20h may share a character: every other code has its own.
TEST(HostCp437, EveryCodeHasItsOwnCharacter) {
    // Code 0 is left out because it shows the same space as 20h; starting at 1, a failed insert
    // means two codes share a character.
    std::set<char32_t> seen;
    for (int code = 1; code < 256; ++code) {
        const char32_t c = host::Cp437ToUnicode(uint8_t(code));
        EXPECT_NE(c, 0u) << code;
        // Rejects 7Fh to 9Fh as well as everything below 20h. FFh shows U+00A0, the lowest value
        // above that gap.
        EXPECT_TRUE(c >= 0x20 && (c < 0x7F || c >= 0xA0)) << "control character for " << code;
        EXPECT_TRUE(seen.insert(c).second) << "duplicate for " << code;
        if (code >= 0x20 && code < 0x7F) {
            EXPECT_EQ(c, char32_t(code));
        }
    }
}

// The packer keeps its own table for the other direction; the two must agree.
TEST(HostCp437, AgreesWithThePackersTable) {
    // Starts at 1, since a space can lead back to only one code and that is 20h.
    for (int code = 1; code < 256; ++code) {
        const char32_t c = host::Cp437ToUnicode(uint8_t(code));
        EXPECT_EQ(pack::Cp437Byte(c), uint8_t(code)) << code;
        const std::string utf8 = host::Cp437ToUtf8(std::vector<uint8_t>{uint8_t(code)});
        size_t pos = 0;
        char32_t decoded = 0;
        // NextUtf8 moves pos along, so pos == utf8.size() proves the string held one character and
        // nothing after it.
        EXPECT_TRUE(pack::NextUtf8(utf8, pos, decoded) && pos == utf8.size() && decoded == c) << code;
    }
}

// 4000 bytes are 80 x 25 cells of two bytes: the code at the even offset, the attribute 07h at the
// odd one.
std::vector<uint8_t> BlankPage(uint8_t fill = 0x20) {
    std::vector<uint8_t> page(4000);
    for (size_t i = 0; i < page.size(); i += 2) {
        page[i] = fill;
        page[i + 1] = 0x07;
    }
    return page;
}

void Put(std::vector<uint8_t>& page, int row, int column, std::string_view codes) {
    // Row 2, column 3 is cell 163, so its code lies at byte 326. Attributes stay as they were, and
    // the caller must keep the text inside the page.
    for (size_t i = 0; i < codes.size(); ++i) page[size_t(row * 80 + column + int(i)) * 2] = uint8_t(codes[i]);
}

TEST(HostCp437, TextRowsCutTrailingBlanksAndKeepInnerOnes) {
    std::vector<uint8_t> page = BlankPage(0x00);
    Put(page, 0, 0, "NO VESA-BIOS available");
    // The length is given because the text holds a 00h, at which a view made from the bare literal
    // would end.
    Put(page, 2, 3, std::string_view("\x01 \xB0\x00\xFF!", 6));
    Put(page, 3, 79, "x");
    Put(page, 4, 0, std::string(80, '\xFF'));
    Put(page, 24, 70, std::string_view("end  \x00\xFF", 7));
    const std::vector<std::string> rows = host::TextRows(page);
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], "NO VESA-BIOS available");
    EXPECT_EQ(rows[1], "");
    // The inner 00h becomes a plain space and the inner FFh stays a no-break space, yet both are
    // cut at a row's end, as rows 4 and 24 show.
    EXPECT_EQ(rows[2], "   ☺ ░ \u00A0!");
    EXPECT_EQ(rows[3], std::string(79, ' ') + "x");
    EXPECT_EQ(rows[4], "");
    EXPECT_EQ(rows[24], std::string(70, ' ') + "end");
    // Attributes never show in the text.
    page[1] = 0x8F;
    EXPECT_EQ(host::TextRows(page)[0], rows[0]);
}

// Two bytes are a single cell; the cells the page lacks count as blank, and there are still 25
// rows.
TEST(HostCp437, TextRowsOfAShortPageAreBlank) {
    const std::vector<std::string> rows = host::TextRows(std::vector<uint8_t>{'A', 0x07});
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], "A");
    EXPECT_EQ(rows[1], "");
}

}  // namespace
