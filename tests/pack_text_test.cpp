// pack_text_test.cpp -- the message text, the typeface and colour files
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "pack_fixture.h"
#include "tools/pack/colour_text.h"
#include "tools/pack/font_text.h"
#include "tools/pack/message_text.h"
#include "tools/pack/pack_error.h"

namespace {

using pack::PackError;
using pack_test::ReadText;
using pack_test::StoredData;

// The error lines of a failing call, or "" when it did not fail.
template <typename F>
std::string ErrorOf(F&& call, int expected_exit = pack::kExitBadInput) {
    // Only a PackError is turned into text; another type of exception leaves this helper and fails
    // the test through googletest. A call that wrongly succeeds gives "", which then differs from
    // the message the caller compares with.
    try {
        call();
    } catch (const PackError& e) {
        // EXPECT rather than ASSERT, because googletest's fatal checks return without a value and
        // do not compile in a function returning a string. A wrong exit code is recorded and the
        // lines are still handed back for comparison.
        EXPECT_EQ(e.ExitCode(), expected_exit);
        return e.Lines();
    }
    return "";
}

// The message section as text bytes (un-complemented).
std::vector<uint8_t> Plain(const std::vector<uint8_t>& section) {
    std::vector<uint8_t> text;
    // ~b is computed as an int, so the cast keeps just its low 8 bits: a stored 0xE5 becomes 0x1A,
    // which is the end mark 26.
    for (uint8_t b : section) text.push_back(uint8_t(~b));
    return text;
}

TEST(MessageText, EncodesToCodePage437WithDosLineEnds) {
    const struct {
        const char* name;
        const char* text;
        // Compared as a prefix, so a space after the text in this list is what proves that the
        // text ended there. For "ab\n" the two spaces show that no 13, 10 was stored.
        std::vector<uint8_t> start;  // the section's first bytes, un-complemented
    } cases[] = {
        {"umlauts and signs", "Hä ß ♥☺→", {'H', 132, ' ', 225, ' ', 3, 1, 26}},
        {"box lines", "╔═╗│─", {201, 205, 187, 179, 196}},
        {"LF becomes CR LF", "a\nb", {'a', 13, 10, 'b', ' '}},
        {"CR LF stays one line end", "a\r\nb", {'a', 13, 10, 'b', ' '}},
        {"a lone CR is a line end", "a\rb", {'a', 13, 10, 'b', ' '}},
        {"empty lines are kept", "a\n\nb", {'a', 13, 10, 13, 10, 'b'}},
        {"the file's last line end is dropped", "ab\n", {'a', 'b', ' ', ' '}},
        {"only the last one", "ab\n\n", {'a', 'b', 13, 10, ' '}},
        {"a byte order mark is skipped", "\xEF\xBB\xBFok", {'o', 'k', ' '}},
        {"an empty text", "", {' ', ' '}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> section = pack::EncodeMessageSection(c.text, "m.txt");
        // Fatal on a wrong size, since the checks below index up to byte 763 and take iterators
        // into the section.
        ASSERT_EQ(section.size(), pack::kMessageSectionSize);
        const std::vector<uint8_t> text = Plain(section);
        EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.begin() + c.start.size()), c.start);
        // Spaces up to the end mark, which is the very last byte so that the show drops it.
        EXPECT_EQ(text.back(), 26);
        // The last place that text can take. It is a space in all of these cases because their
        // texts are short; a full message puts its last character here.
        EXPECT_EQ(text[763], ' ');
    }
}

TEST(MessageText, NamesEveryCharacterItCannotStore) {
    const struct {
        const char* name;
        // A hex escape swallows every hex digit that follows it, so the literal with \x7F is split
        // before its 'b'. Written in one piece, the 'b' would become part of the escape.
        const char* text;
        // All the lines expected, in order. Columns count characters from 1: in "€ and €" the
        // second sign is character 7, although it begins at the ninth byte.
        std::vector<std::string> lines;
    } cases[] = {
        {"one lacking character", "ab€", {"m.txt:1:3: '€' (U+20AC) is not in code page 437"}},
        {"line and column count characters, not bytes", "äö\nx ✓ y",
         {"m.txt:2:3: '✓' (U+2713) is not in code page 437"}},
        {"each one on its own line", "€ and €",
         {"m.txt:1:1: '€' (U+20AC) is not in code page 437", "m.txt:1:7: '€' (U+20AC) is not in code page 437"}},
        {"a control character by number", "a\x7F" "b", {"m.txt:1:2: U+007F is not in code page 437"}},
        {"a tab, with the way out", "a\tb", {"m.txt:1:2: U+0009 is not in code page 437; use spaces"}},
        {"the note would end the line", "la ♪ la",
         {"m.txt:1:4: '♪' (U+266A) is byte 13, which the show reads as a line end; use '♫' (U+266B)"}},
        {"not UTF-8", "ok\xFF", {"m.txt:1:3: not UTF-8 (byte 255)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected;
        // The newline goes between lines and not after the last one, as in the text that ErrorOf
        // returns. The comparison is therefore exact, and an additional fault line would fail it.
        for (const auto& l : c.lines) expected += (expected.empty() ? "" : "\n") + l;
        EXPECT_EQ(ErrorOf([&] { pack::EncodeMessageSection(c.text, "m.txt"); }), expected);
    }
}

TEST(MessageText, ATextSavedAsUtf16GetsOneLine) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        // A std::string built with the s suffix, because these texts hold zero bytes and a plain C
        // string would end at the first of them.
        std::string bytes;
        bool utf16;
    } cases[] = {
        {"little-endian with its byte order mark", "\xFF\xFEH\0i\0 \0\xE4\0"s, true},
        {"big-endian with its byte order mark", "\xFE\xFF\0H\0i"s, true},
        {"little-endian without a mark: every odd byte 0", "H\0a\0l\0l\0o\0\n\0"s, true},
        {"big-endian without a mark: every even byte 0", "\0H\0a\0l\0l\0o"s, true},
        {"UTF-8 with its mark", "\xEF\xBB\xBFHallo"s, false},
        {"one zero byte is no pattern", "Hal\0lo"s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = ErrorOf([&] { pack::EncodeMessageSection(c.bytes, "m.txt"); });
        if (c.utf16) {
            // The whole error is compared, so a UTF-16 text must give this single line and not a
            // complaint for each byte that is not valid UTF-8.
            EXPECT_EQ(error, "m.txt: this text is UTF-16: save it as UTF-8");
        } else {
            // Only the UTF-16 message is ruled out here. Whether the text encodes or fails for
            // another reason is left open, which matters for the case with a zero byte in it.
            EXPECT_EQ(error.find("UTF-16"), std::string::npos) << error;
        }
    }
}

TEST(MessageText, NamesTheCharactersMeantToJoin) {
    const struct {
        const char* text;
        const char* joining;
    } cases[] = {
        {"Hallo ♥ → ☺ ä", ""},
        {"╔════╗\n║ hi ║\n╚════╝", "╔ ═ ╗ ║ ╚ ╝"},   // each once, in the order met
        {"─│┼ █▀▄ ░▒▓", "─ │ ┼ █ ▀ ▄ ░ ▒ ▓"},             // box lines, blocks, shades
        {"bad \xFF then ═", "═"},                          // malformed bytes are the encoder's to report
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Called without ErrorOf, so an exception would fail the test: malformed bytes have to be
        // passed over, and the characters after them still found.
        EXPECT_EQ(pack::JoiningCharacters(c.text), c.joining);
    }
}

TEST(MessageText, FitsExactlyOrSaysHowFarOver) {
    const struct {
        const char* name;
        std::string text;
        // Bytes beyond the 764 that the section has for text, counted after conversion: 762
        // letters, a line end stored as two bytes and one more letter make 765, so 1 over.
        int over;  // 0: fits
    } cases[] = {
        {"764 bytes and the end mark fit", std::string(764, 'x'), 0},
        {"one byte over", std::string(765, 'x'), 1},
        {"a character of two UTF-8 bytes is one byte", std::string(382, 'x') + [] {
             // Each "ä" is two bytes in UTF-8 and one in code page 437. With the 382 letters
             // before them the input is 1146 bytes long but is stored in exactly 764.
             std::string s;
             for (int i = 0; i < 382; ++i) s += "ä";
             return s;
         }(), 0},
        {"a line end is two bytes", std::string(761, 'x') + "\ny", 0},
        {"a line end is two bytes, over", std::string(762, 'x') + "\ny", 1},
        {"far over", std::string(1000, 'x'), 236},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = ErrorOf([&] { pack::EncodeMessageSection(c.text, "m.txt"); });
        if (c.over == 0) {
            EXPECT_EQ(error, "");
        } else {
            // The colon belongs to the searched text, so the singular "1 byte:" cannot be
            // satisfied by "1 bytes:", nor the other way round.
            EXPECT_NE(error.find("too long by " + std::to_string(c.over) + (c.over == 1 ? " byte:" : " bytes:")),
                      std::string::npos)
                << error;
        }
    }
    // The exact fit keeps its last character in byte 764 and the end mark in 765.
    const auto text = Plain(pack::EncodeMessageSection(std::string(763, 'x') + "z", "m.txt"));
    EXPECT_EQ(text[763], 'z');
    EXPECT_EQ(text[764], 26);
}

// The maker page marks what the scan finds where it stands: byte ranges of the UTF-8 text given.
TEST(MessageText, ScanGivesThePlaceOfEveryFaultAndOfThePartOverTheRoom) {
    // As over_from, npos means that the whole text fits; any other value is a byte offset into the
    // text.
    constexpr size_t npos = std::string_view::npos;
    const struct {
        const char* name;
        std::string text;
        // Offset and length are in bytes from 0, line and column in characters from 1. After a
        // byte order mark (3 bytes) and "é" (2 bytes), the euro sign is at offset 5 but in column
        // 2: the mark counts in the offset and not in the column.
        std::vector<std::array<size_t, 4>> faults;   // offset, length, line, column
        // Where the first character that does not fit begins in the input, not in the stored
        // bytes. A faulty euro sign (3 bytes) and 764 letters put it at 767. With 763 letters and
        // a line end it is 763: one byte is left, but CR LF needs two and is not divided.
        size_t over_from;
    } cases[] = {
        {"a character of three bytes", "a\u20ACb", {{1, 3, 1, 2}}, npos},
        {"a tab on the second line", "x\r\n\tz", {{3, 1, 2, 1}}, npos},
        {"after a byte order mark, offsets still count it", "\xEF\xBB\xBF\u00E9\u20AC", {{5, 3, 1, 2}}, npos},
        {"a byte that is not UTF-8", "a\xFF" "b", {{1, 1, 1, 2}}, npos},
        {"the note character, byte 13", "do \u266A re", {{3, 3, 1, 4}}, npos},
        {"764 bytes fit", std::string(764, 'x'), {}, npos},
        {"the first character past 764 bytes", std::string(764, 'x') + "yz", {}, 764},
        {"a line end that does not fit whole", std::string(763, 'x') + "\nz", {}, 763},
        {"faulty characters take no room", "\u20AC" + std::string(764, 'x') + "y", {{0, 3, 1, 1}}, 767},
        {"the file's last line end takes none either", std::string(764, 'x') + "\r\n", {}, npos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pack::MessageScan scan = pack::ScanMessage(c.text);
        // Fatal because the loop below uses the index of the expected faults for the scan's list
        // too.
        ASSERT_EQ(scan.faults.size(), c.faults.size());
        for (size_t i = 0; i < c.faults.size(); ++i) {
            const pack::MessageFault& f = scan.faults[i];
            // The outer parentheses keep the commas inside the braces from being read by the
            // preprocessor as further macro arguments.
            EXPECT_EQ((std::array<size_t, 4>{f.offset, f.length, f.line, f.column}), c.faults[i]) << f.what;
        }
        EXPECT_EQ(scan.over_from, c.over_from);
    }
    EXPECT_TRUE(pack::ScanMessage("\xFF\xFEh\0i\0").utf16);
}

TEST(MessageText, NotesNameTheJoiningCharactersAndALongEmptyBand) {
    // The same repeat flag goes to the encoder and to the notes, so that the notes judge the
    // section as it would really be stored. With differing flags the padding and the advice would
    // not belong together.
    const auto notes = [](const std::string& text, bool repeat) {
        return pack::MessageNotes(text, pack::EncodeMessageSection(text, "m.txt", repeat), repeat);
    };
    // 700 letters leave 64 spaces, which is too short a gap to be noted.
    EXPECT_EQ(notes(std::string(700, 'x'), false), std::vector<std::string>{});
    const auto joined = notes("\u2550\u2550 \u2665 \u2591" + std::string(600, 'x'), false);
    // One note only: the text is 6 + 600 = 606 bytes, and the 158 spaces after it are still not
    // enough for a note about the empty band.
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_TRUE(joined[0].starts_with("\u2550 \u2591 are meant to join their neighbours")) << joined[0];
    const auto empty = notes("Hello", false);
    ASSERT_EQ(empty.size(), 1u);
    // 764 - 5 = 759 spaces. Together with the 101 s this text fixes the ticker's pace at about 7.5
    // characters a second, so a change of that pace changes the expected note.
    EXPECT_EQ(empty[0], "759 spaces follow the text, about 101 s of empty band before it starts again "
                        "(--repeat fills them with copies of the text)");
    // Repeated, the room left is less than a copy: too short to note.
    EXPECT_EQ(notes("Hello", true), std::vector<std::string>{});
}

// Copies are separated by a line end, and a copy goes in only if it fits whole with its separator.
// "ab" takes 2 bytes and each further copy 4; after 762 bytes the 2 left are padding. For 400
// letters a second copy would need 400 + 2 + 400 = 802 bytes, more than the 764 there are.
TEST(MessageText, RepeatFillsTheRoomWithWholeCopies) {
    const auto text = Plain(pack::EncodeMessageSection("ab\n", "m.txt", true));
    EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.begin() + 8), (std::vector<uint8_t>{'a', 'b', 13, 10, 'a', 'b', 13, 10}));
    EXPECT_EQ(std::count(text.begin(), text.end(), 'a'), 191);   // 2 + 190 x 4 = 762 bytes
    // The same padding as for "ab\n" above would leave, though this text has no line end of its
    // own: the separator is put in either way.
    EXPECT_EQ(pack::MessagePadding(pack::EncodeMessageSection("ab", "m.txt", true)), 2u);
    EXPECT_EQ(text.back(), 26);
    // A text that does not fit twice stays single; without repeat the rest is spaces.
    EXPECT_EQ(pack::MessagePadding(pack::EncodeMessageSection(std::string(400, 'x'), "m.txt", true)), 364u);
    EXPECT_EQ(pack::MessagePadding(pack::EncodeMessageSection("ab", "m.txt")), 762u);
}

TEST(MessageText, StoredMessageFitsAndDecodesBack) {
    const std::string stored = ReadText(StoredData("message.txt"));
    const std::vector<uint8_t> section = pack::EncodeMessageSection(stored, "message.txt");
    // Line ends at the close of the file are taken off the expected text, since the encoder drops
    // the last one and decoding cannot bring it back.
    std::string expected = stored;
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(pack::DecodeMessageSection(section), expected);
}

// A drawing with every glyph blank, to be broken in one place per case.
std::vector<std::string> BlankFontLines() {
    // Made by the formatter itself, so the cases start from a drawing in its own layout: 21 lines
    // a glyph, a header and 20 rows.
    const std::string text = pack::FormatFontText(std::vector<uint8_t>(pack::kGlyphSectionSize, 0));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Puts back the newline that std::getline removed from each line, so the drawing can be edited
// line by line and then parsed as one text.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

// Line numbers, from 1: glyph n's header is line 21n + 1, its rows follow.
size_t RowLine(int glyph, int row) { return size_t(21 * glyph + 2 + row); }

TEST(FontText, ReadsPixelsLeftToRightAsBit7ToBit0) {
    std::vector<uint8_t> glyphs(pack::kGlyphSectionSize, 0);
    // 37 is odd, so any 256 bytes in a row within one block of 256 all differ. The second term
    // tells the blocks apart: glyph 64 starts at byte 1280, where i * 37 gives 0 again as for
    // glyph 0, but 1280 / 256 adds 5. Rows or glyphs put in the wrong place therefore show.
    for (size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = uint8_t(i * 37 + i / 256);
    EXPECT_EQ(pack::ParseFontText(pack::FormatFontText(glyphs), "f.txt"), glyphs);

    auto lines = BlankFontLines();
    // RowLine counts from 1 and the vector from 0, hence the - 1. The two rows read as 1000 0001
    // and 0101 0101, that is 0x81 and 0x55; the first alone would look the same if the bit order
    // were reversed.
    lines[RowLine(65, 3) - 1] = "#......#";
    lines[RowLine(65, 4) - 1] = ".#.#.#.#";
    // Inserted after the rows are drawn: two more lines at the front move everything down, and
    // RowLine would then point at the wrong rows.
    lines.insert(lines.begin(), {"; a note", ""});  // notes and blank lines are skipped
    const auto parsed = pack::ParseFontText(Join(lines) + "\n; the end\n", "f.txt");
    EXPECT_EQ(parsed[65 * 20 + 3], 0x81);
    EXPECT_EQ(parsed[65 * 20 + 4], 0x55);
}

TEST(FontText, ReportsFaultsWithTheirLine) {
    const struct {
        const char* name;
        std::function<void(std::vector<std::string>&)> edit;
        std::string error;  // the first error line
    } cases[] = {
        {"a short row", [](auto& l) { l[RowLine(7, 2) - 1] = "#######"; },
         "f.txt:151: row 2 of glyph 7 must be 8 characters of '#' and '.', found '#######'"},
        {"a stray character", [](auto& l) { l[RowLine(0, 0) - 1] = "...x...."; },
         "f.txt:2: row 0 of glyph 0 must be 8 characters of '#' and '.', found '...x....'"},
        {"a glyph twice", [](auto& l) { l[21 * 9] = "glyph 8"; },
         "f.txt:190: glyph 8 again (first at line 169)"},
        {"a glyph missing", [](auto& l) { l.resize(21 * 255); }, "f.txt: glyphs missing: 255"},
        {"a number out of range", [](auto& l) { l[21 * 3] = "glyph 256"; },
         "f.txt:64: glyph number must be 0 to 255: 'glyph 256'"},
        {"a glyph cut short", [](auto& l) { l.erase(l.begin() + long(RowLine(4, 19) - 1)); },
         "f.txt:85: glyph 4 has 19 rows, not 20"},
        {"something that is no glyph", [](auto& l) { l.insert(l.begin(), "hello"); },
         "f.txt:1: expected a header 'glyph N', found 'hello'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh drawing for each case, so that one case's fault does not carry over into the
        // next.
        auto lines = BlankFontLines();
        c.edit(lines);
        const std::string error = ErrorOf([&] { pack::ParseFontText(Join(lines), "f.txt"); });
        // One edit can cause several faults: renaming glyph 9's header to "glyph 8" repeats one
        // glyph and also leaves 9 undrawn. Only the first line is compared; with a single line
        // find gives npos and substr keeps it all.
        EXPECT_EQ(error.substr(0, error.find('\n')), c.error);
    }
}

// The ink rows of a glyph of the stored typeface: first and last, -1 when blank.
struct InkRows {
    // Both stay -1 together for a blank glyph, so testing first is enough to tell whether there is
    // ink.
    int first = -1, last = -1;
};

InkRows Ink(const std::vector<uint8_t>& glyphs, int c) {
    InkRows ink;
    for (int r = 0; r < 20; ++r) {
        // A glyph is 20 bytes, one for each row from the top, and any bit set in the byte counts
        // as ink.
        if (glyphs[c * 20 + r]) {
            if (ink.first < 0) ink.first = r;
            ink.last = r;
        }
    }
    return ink;
}

TEST(FontText, StoredTypefaceHasTheShowsLayout) {
    const auto glyphs = pack::ParseFontText(ReadText(StoredData("font.txt")), "font.txt");
    for (int c : {0, 32, 255}) EXPECT_EQ(Ink(glyphs, c).first, -1) << c;
    for (int c : {1, 3, 13, 26, 129, 132, 148, 225, 176, 196, 219}) EXPECT_GE(Ink(glyphs, c).first, 0) << c;
    // Capitals and digits within rows 3 to 14, standing on row 14.
    for (int c = 0; c < 256; ++c) {
        // Q is left out because the check below wants the last ink row to be exactly 14.
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) || c == 'Q') continue;  // Q's tail hangs below
        const InkRows ink = Ink(glyphs, c);
        EXPECT_GE(ink.first, 3) << char(c);
        EXPECT_LE(ink.last, 14) << char(c);
        EXPECT_EQ(ink.last, 14) << char(c);
    }
    // The descenders all end on row 17, three rows below the line that the capitals stand on.
    for (int c : {'g', 'j', 'p', 'q', 'y'}) EXPECT_EQ(Ink(glyphs, c).last, 17) << char(c);
    for (int r = 0; r < 20; ++r) EXPECT_EQ(glyphs[219 * 20 + r], 0xFF) << r;
    // Vertical box lines reach the top and bottom rows, so boxes join.
    for (int c : {179, 186, 197, 206, 180, 195}) {
        EXPECT_NE(glyphs[c * 20], 0) << c;
        EXPECT_NE(glyphs[c * 20 + 19], 0) << c;
    }
    int full_rows = 0;
    // == binds tighter than +=, so this adds 1 for each row set across all 8 pixels. Exactly one
    // such row means a single line that reaches both sides of its cell.
    for (int r = 0; r < 20; ++r) full_rows += glyphs[196 * 20 + r] == 0xFF;
    EXPECT_EQ(full_rows, 1);
}

TEST(ColourText, ReadsEntriesAndNotes) {
    std::string text = "; the ticker's colours\n\n";
    for (int k = 0; k < 256; ++k) {
        // Red, green and blue differ in nearly every entry and stay within 0 to 63, so swapped
        // components would show. Entry 5 is 5, 58, 1. The separators are mixed on purpose of the
        // test: two spaces, then a tab.
        text += std::to_string(k % 64) + "  " + std::to_string(63 - k % 64) + "\t" + std::to_string(k / 4);
        // Entry 5 alone carries a note and a CR LF, so the checks on it below also show that
        // neither disturbs the numbers before them.
        text += k == 5 ? " ; a note\r\n" : "\n";
    }
    const auto table = pack::ParseColourText(text, "c.txt");
    ASSERT_EQ(table.size(), pack::kCycleSectionSize);
    EXPECT_EQ(table[3 * 5], 5);
    EXPECT_EQ(table[3 * 5 + 1], 58);
    EXPECT_EQ(table[3 * 255 + 2], 63);
}

TEST(ColourText, ReportsFaultsWithTheirLine) {
    const struct {
        const char* name;
        int line;            // 1-based line to replace, 0: none
        const char* with;
        int entries;         // entry lines written in all
        // The complete error. A faulty line still counts as an entry: with one bad line among 256
        // there is no second message about 255 entries.
        std::string error;
    } cases[] = {
        {"a value above 63", 5, "0 64 0", 256, "c.txt:5: 64 is outside 0 to 63"},
        {"a negative value", 1, "-1 0 0", 256, "c.txt:1: -1 is outside 0 to 63"},
        {"two values", 9, "1 2", 256, "c.txt:9: expected three numbers 'R G B', found '1 2'"},
        {"four values", 9, "1 2 3 4", 256, "c.txt:9: expected three numbers 'R G B', found '1 2 3 4'"},
        {"words", 2, "red green blue", 256, "c.txt:2: expected three numbers 'R G B', found 'red green blue'"},
        {"glued on", 2, "1 2 3x", 256, "c.txt:2: expected three numbers 'R G B', found '1 2 3x'"},
        {"too few entries", 0, "", 255, "c.txt: 255 colour entries, the show needs 256"},
        {"too many entries", 0, "", 257, "c.txt: 257 colour entries, the show needs 256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        // k starts at 1, so a line of 0 never matches and the cases about the number of entries
        // have good lines only.
        for (int k = 1; k <= c.entries; ++k) text += (k == c.line ? std::string(c.with) : "1 2 3") + "\n";
        EXPECT_EQ(ErrorOf([&] { pack::ParseColourText(text, "c.txt"); }), c.error);
    }
}

// A file of nothing but faults, of any size, gives 20 of them, a count of the
// rest and the line about the whole file, if there is one.
TEST(TextFiles, FaultListsShowTwentyLinesAndCountTheRest) {
    std::string bad_font;
    for (int i = 0; i < 5000; ++i) bad_font += "junk\n";
    std::string bad_colours;
    for (int i = 0; i < 5000; ++i) bad_colours += "1 2\n";
    const struct {
        const char* name;
        std::function<void()> parse;
        // first and more are compared whole, last only as a beginning, because the text goes on
        // after it. An empty last means that no line about the whole file is expected.
        std::string first, more, last;
    } cases[] = {
        // Bytes of a JPEG: not UTF-8, one line each.
        {"message", [] { pack::EncodeMessageSection(std::string(3'000'000, '\xFF'), "m.txt"); },
         "m.txt:1:1: not UTF-8 (byte 255)", "m.txt: and 2999980 more", ""},
        {"message too long", [] {
             // A million characters that cannot be stored and a million that can: 1,000,000 - 20
             // faults go uncounted in the list and into the "more" line, while only the letters
             // take room, 1,000,000 - 764 = 999,236 over.
             std::string text;
             for (int i = 0; i < 1'000'000; ++i) text += "a\u20AC";
             pack::EncodeMessageSection(text, "m.txt");
         }, "m.txt:1:2: '\u20AC' (U+20AC) is not in code page 437", "m.txt: and 999980 more", "m.txt: too long by 999236 bytes"},
        {"font", [&] { pack::ParseFontText(bad_font, "f.txt"); },
         "f.txt:1: expected a header 'glyph N', found 'junk'", "f.txt: and 4980 more", "f.txt: glyphs missing: 0, 1"},
        {"colours", [&] { pack::ParseColourText(bad_colours, "c.txt"); },
         "c.txt:1: expected three numbers 'R G B', found '1 2'", "c.txt: and 4980 more",
         "c.txt: 5000 colour entries, the show needs 256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = ErrorOf(c.parse);
        std::vector<std::string> lines;
        for (size_t start = 0; start <= error.size();) {
            // Without a further newline find returns npos, and min turns that into the end of the
            // text. The loop condition with <= would give an empty extra line if the error ended
            // in a newline, which the count below would catch.
            const size_t end = std::min(error.find('\n', start), error.size());
            lines.push_back(error.substr(start, end - start));
            start = end + 1;
        }
        // 20 faults and the count of the rest make 21, the line about the whole file 22. Fatal
        // because lines[20] and lines[21] are read next; the output is cut to 2000 characters.
        ASSERT_EQ(lines.size(), c.last.empty() ? 21u : 22u) << error.substr(0, 2000);
        EXPECT_EQ(lines[0], c.first);
        EXPECT_EQ(lines[20], c.more);
        if (!c.last.empty()) {
            EXPECT_TRUE(lines[21].starts_with(c.last)) << lines[21];
        }
    }
}

TEST(ColourText, StoredColoursRunTheWheel) {
    const auto t = pack::ParseColourText(ReadText(StoredData("colours.txt")), "colours.txt");
    // Three bytes an entry, widened to int so that entries can be compared as lists and subtracted
    // below zero.
    const auto entry = [&](int k) { return std::vector<int>{t[3 * k], t[3 * k + 1], t[3 * k + 2]}; };
    const struct {
        int k, r, g, b;
    } telling[] = {
        {0, 0, 0, 30},    {13, 0, 0, 63},   {14, 0, 0, 63},   {67, 63, 0, 63}, {113, 63, 0, 0},
        {114, 63, 0, 0},  {152, 63, 62, 0}, {153, 62, 63, 0}, {191, 0, 63, 0}, {222, 0, 46, 46},
        {253, 0, 0, 30},  {254, 0, 0, 30},  {255, 63, 63, 63},
    };
    for (const auto& e : telling) EXPECT_EQ(entry(e.k), (std::vector<int>{e.r, e.g, e.b})) << e.k;
    // Stops at 254, because entry 255 is white and jumps there from 0, 0, 30. The limit of 3 is
    // needed: blue climbs from 30 to 63 in 13 steps, more than 2 a step on average.
    for (int k = 1; k <= 254; ++k) {
        for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(entry(k)[c] - entry(k - 1)[c]), 3) << k << " " << c;
    }
    // Each stretch moves only its own components, steadily in one direction.
    const struct {
        // The steps checked run from from + 1 to to, each against the entry before, so
        // neighbouring stretches may share an entry, as at 67. The step from 152 to 153 belongs to
        // none of them: red falls and green rises there at once.
        int from, to;
        int direction[3];  // +1 rises, -1 falls, 0 stays
    } stretches[] = {
        {0, 13, {0, 0, 1}},     {14, 67, {1, 0, 0}},    {67, 113, {0, 0, -1}}, {114, 152, {0, 1, 0}},
        {153, 191, {-1, 0, 0}}, {191, 222, {0, -1, 1}}, {222, 253, {0, -1, -1}},
    };
    for (const auto& s : stretches) {
        for (int k = s.from + 1; k <= s.to; ++k) {
            for (int c = 0; c < 3; ++c) {
                const int step = entry(k)[c] - entry(k - 1)[c];
                const int sign = (step > 0) - (step < 0);
                // A component may pause but not turn back. Pauses are unavoidable: from 191 to 222
                // green falls by 17 in 31 steps. With direction 0 the sign must be 0, so that
                // component has to stand still.
                EXPECT_TRUE(sign == 0 || sign == s.direction[c]) << k << " " << c;
            }
        }
    }
}

}  // namespace
