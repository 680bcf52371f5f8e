// font_text.cpp -- the ticker typeface as a text drawing, and the glyph section it makes
#include "tools/pack/font_text.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "pc/virtual/cp437.h"
#include "tools/pack/pack_error.h"
#include "tools/pack/text_lines.h"

namespace pack {
namespace {

// "glyph N ..." -> N, or -1 when the line is no glyph header, -2 when N is not 0 to 255.
int GlyphHeaderNumber(std::string_view line) {
    // The space is part of the match, so "glyph" alone is no header.
    if (!line.starts_with("glyph ")) return -1;
    line.remove_prefix(6);
    int number = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), number);
    // The number must end at a space or the line's end: "glyph 65 U+0041 A" gives 65, "glyph 65x"
    // gives -2. A number too big for int also lands here through ec.
    if (ec != std::errc() || (end != line.data() + line.size() && *end != ' ')) return -2;
    return number >= 0 && number < static_cast<int>(kGlyphCount) ? number : -2;
}

}  // namespace

// One index, i, walks the lines: the outer loop finds a header and the inner loop consumes its
// rows. Faults are collected along the way, and the section is returned only if there are none.
std::vector<uint8_t> ParseFontText(std::string_view text, std::string_view source_name) {
    const std::string name(source_name);
    const auto lines = SplitLines(text);
    std::vector<uint8_t> glyphs(kGlyphSectionSize, 0);
    std::array<size_t, kGlyphCount> defined_at{};  // line number of each glyph's header, 0 if none
    FaultList faults(name);
    const auto fail = [&](size_t line_index, auto&& what) {
        faults.AddMade([&] { return name + ":" + std::to_string(line_index + 1) + ": " + what(); });
    };

    size_t i = 0;
    while (i < lines.size()) {
        const std::string_view line = lines[i];
        if (IsNoteLine(line)) {
            ++i;
            continue;
        }
        const int number = GlyphHeaderNumber(line);
        if (number < 0) {
            fail(i, [&] {
                return number == -2 ? "glyph number must be 0 to 255: '" + std::string(line) + "'"
                                    : "expected a header 'glyph N', found '" + std::string(line) + "'";
            });
            // Only this line is skipped, so rows under a refused header are then reported one by
            // one as missing a header.
            ++i;
            continue;
        }
        const size_t header = i++;
        // A repeated glyph still has its rows read below, or they would be taken for bad headers.
        if (defined_at[number] != 0) {
            fail(header, [&] {
                return "glyph " + std::to_string(number) + " again (first at line " + std::to_string(defined_at[number]) + ")";
            });
        }
        defined_at[number] = header + 1;
        for (size_t row = 0; row < kGlyphRows; ++row, ++i) {
            // The next header is left unconsumed for the outer loop, so one short glyph does not
            // spoil the one after it. Notes are not recognised here: an empty line among the rows
            // counts as a bad row.
            if (i >= lines.size() || lines[i].starts_with("glyph ")) {
                fail(header, [&] {
                    return "glyph " + std::to_string(number) + " has " + std::to_string(row) + " rows, not " +
                           std::to_string(kGlyphRows);
                });
                break;
            }
            const std::string_view pixels = lines[i];
            uint8_t bits = 0;
            bool good = pixels.size() == 8;
            for (size_t x = 0; good && x < 8; ++x) {
                if (pixels[x] == '#') {
                    // The leftmost character sets the top bit: "#......#" gives 0x80 | 0x01 =
                    // 0x81.
                    bits |= static_cast<uint8_t>(0x80 >> x);
                } else if (pixels[x] != '.') {
                    good = false;
                }
            }
            if (!good) {
                fail(i, [&] {
                    return "row " + std::to_string(row) + " of glyph " + std::to_string(number) +
                           " must be 8 characters of '#' and '.', found '" + std::string(pixels) + "'";
                });
            }
            // Row 3 of glyph 65 goes to byte 65 * 20 + 3 = 1303. A bad row is stored too, but its
            // fault keeps the table from being returned.
            glyphs[number * kGlyphRows + row] = bits;
        }
    }

    std::string missing;
    size_t count = 0;
    for (size_t n = 0; n < kGlyphCount; ++n) {
        // The count rises only for missing glyphs, since && skips it for the others. With 12
        // missing, ten are named and "and 2 more" follows.
        if (defined_at[n] == 0 && count++ < 10) missing += (missing.empty() ? "" : ", ") + std::to_string(n);
    }
    if (count > 10) missing += " and " + std::to_string(count - 10) + " more";
    if (count) faults.Summary(name + ": glyphs missing: " + missing);
    faults.ThrowIfAny();
    return glyphs;
}

std::string FormatFontText(std::span<const uint8_t> glyphs) {
    std::string out;
    // Stops at the last whole glyph: 50 bytes give glyphs 0 and 1, and the 10 left over are not
    // drawn.
    for (size_t n = 0; n < kGlyphCount && (n + 1) * kGlyphRows <= glyphs.size(); ++n) {
        const char32_t cp = pc::Cp437CodePoint(static_cast<uint8_t>(n));
        char header[32];
        std::snprintf(header, sizeof header, "glyph %zu U+%04X", n, static_cast<unsigned>(cp));
        out += header;
        // Controls, the space, DEL and the no-break space would show nothing useful in the header,
        // so they get only their number.
        if (cp > 0x20 && cp != 0xA0 && cp != 0x7F) {
            out += ' ';
            pc::AppendUtf8(out, cp);
        }
        out += '\n';
        for (size_t row = 0; row < kGlyphRows; ++row) {
            const uint8_t bits = glyphs[n * kGlyphRows + row];
            for (int x = 0; x < 8; ++x) out += (bits & (0x80 >> x)) ? '#' : '.';
            out += '\n';
        }
    }
    return out;
}

}  // namespace pack
