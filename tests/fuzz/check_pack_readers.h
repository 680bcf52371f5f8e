// check_pack_readers.h -- what must hold after the packer's readers of message, font and colour text met any bytes
//
// Each reader either makes its section, of the section's size and within its
// ranges, or refuses with PackError (bad input) in complete lines that each
// name the file. What it made survives the trip back: the font drawing and
// the colour lines it would be written as parse to the same bytes, and a
// message section read back as text encodes to the same section.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pack/colour_text.h"
#include "tools/pack/font_text.h"
#include "tools/pack/message_text.h"
#include "tools/pack/pack_error.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

namespace detail {

inline void CheckRefusal(const pack::PackError& e, std::string_view name) {
    const std::string what = e.what();
    if (e.ExitCode() != pack::kExitBadInput) Fail(std::string(name) + ": refused with exit code " + std::to_string(e.ExitCode()));
    if (what.empty() || what.back() == '\n') Fail(std::string(name) + ": refusal is not complete lines: '" + what + "'");
    for (size_t start = 0; start <= what.size();) {
        const size_t end = std::min(what.find('\n', start), what.size());
        if (what.compare(start, name.size(), name) != 0) {
            Fail(std::string(name) + ": refusal line does not name the file: '" + what.substr(start, end - start) + "'");
        }
        start = end + 1;
    }
}

}  // namespace detail

inline uint64_t CheckPackReaders(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    uint64_t seen = 0;

    try {
        const std::vector<uint8_t> cycle = pack::ParseColourText(text, "colours.txt");
        if (cycle.size() != pack::kCycleSectionSize) Fail("colour section of " + std::to_string(cycle.size()) + " bytes");
        std::string lines;
        for (size_t k = 0; k < cycle.size(); k += 3) {
            if (cycle[k] > 63 || cycle[k + 1] > 63 || cycle[k + 2] > 63) Fail("colour value above 63");
            lines += std::to_string(cycle[k]) + " " + std::to_string(cycle[k + 1]) + " " + std::to_string(cycle[k + 2]) + "\n";
        }
        if (pack::ParseColourText(lines, "again.txt") != cycle) Fail("colour lines do not parse back to the section");
        seen += Hash(cycle);
    } catch (const pack::PackError& e) {
        detail::CheckRefusal(e, "colours.txt");
    }

    try {
        const std::vector<uint8_t> glyphs = pack::ParseFontText(text, "font.txt");
        if (glyphs.size() != pack::kGlyphSectionSize) Fail("glyph section of " + std::to_string(glyphs.size()) + " bytes");
        if (pack::ParseFontText(pack::FormatFontText(glyphs), "again.txt") != glyphs) {
            Fail("the font drawing does not parse back to the section");
        }
        seen += Hash(glyphs);
    } catch (const pack::PackError& e) {
        detail::CheckRefusal(e, "font.txt");
    }

    try {
        const std::vector<uint8_t> section = pack::EncodeMessageSection(text, "message.txt");
        if (section.size() != pack::kMessageSectionSize) Fail("message section of " + std::to_string(section.size()) + " bytes");
        if (uint8_t(~section.back()) != pack::kMessageEndMark) Fail("message section without its end mark");
        // The text as shown, as a file again: with the file's own line end.
        const std::string shown = pack::DecodeMessageSection(section);
        if (pack::EncodeMessageSection(shown + "\n", "again.txt") != section) {
            Fail("the message read back does not encode to the same section");
        }
        seen += Hash(section);
    } catch (const pack::PackError& e) {
        detail::CheckRefusal(e, "message.txt");
    }
    return seen;
}

}  // namespace fuzz
