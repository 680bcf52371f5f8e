// host_text_rows_test.cpp -- the text rows of a page as the terminal and text.txt show them
#include <gtest/gtest.h>

#include <vector>

#include "host/headless.h"

namespace {

// Builds 80 by 25 text pages in memory, two bytes a cell with the character first, and checks the
// strings host::TextRows makes of them. No machine is needed. The tests cover trailing and inner
// blanks, characters outside ASCII and a page that is too short.
std::vector<uint8_t> BlankPage(uint8_t fill = 0x20) {
    std::vector<uint8_t> page(4000);
    for (size_t i = 0; i < page.size(); i += 2) {
        page[i] = fill;
        page[i + 1] = 0x07;
    }
    return page;
}

void Put(std::vector<uint8_t>& page, int row, int column, std::string_view codes) {
    for (size_t i = 0; i < codes.size(); ++i) page[size_t(row * 80 + column + int(i)) * 2] = uint8_t(codes[i]);
}

TEST(HostTextRows, CutTrailingBlanksAndKeepInnerOnes) {
    std::vector<uint8_t> page = BlankPage(0x00);
    Put(page, 0, 0, "NO VESA-BIOS available");
    // The length is given because the codes contain a zero byte, which would end a plain string
    // early. Inside the row, 00h becomes a space and FFh a no-break space.
    Put(page, 2, 3, std::string_view("\x01 \xB0\x00\xFF!", 6));
    Put(page, 3, 79, "x");
    Put(page, 4, 0, std::string(80, '\xFF'));
    Put(page, 24, 70, std::string_view("end  \x00\xFF", 7));
    const std::vector<std::string> rows = host::TextRows(page);
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], "NO VESA-BIOS available");
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], "   ☺ ░ \u00A0!");
    EXPECT_EQ(rows[3], std::string(79, ' ') + "x");
    EXPECT_EQ(rows[4], "");
    EXPECT_EQ(rows[24], std::string(70, ' ') + "end");
    // Attributes never show in the text.
    page[1] = 0x8F;
    EXPECT_EQ(host::TextRows(page)[0], rows[0]);
}

TEST(HostTextRows, OfAShortPageAreBlank) {
    // A single cell: the missing 1999 count as blank, and there are still 25 rows.
    const std::vector<std::string> rows = host::TextRows(std::vector<uint8_t>{'A', 0x07});
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], "A");
    EXPECT_EQ(rows[1], "");
}

}  // namespace
