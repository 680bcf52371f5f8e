// show_info.cpp -- velmora-pack --info: what a show file holds and what the show will make of it
#include "tools/pack/show_info.h"

#include <cstdio>

#include "show/resource_base.h"
#include "tools/pack/colour_text.h"
#include "tools/pack/font_text.h"
#include "tools/pack/message_text.h"
#include "tools/pack/pack_error.h"
#include "tools/pack/picture_check.h"
#include "tools/pack/show_file.h"

namespace pack {
namespace {

std::string Row(const char* what, uint64_t position, uint64_t length, const char* note) {
    char line[128];
    std::snprintf(line, sizeof line, "  %-12s %10llu %10llu%s\n", what, static_cast<unsigned long long>(position),
                  static_cast<unsigned long long>(length), note);
    return line;
}

}  // namespace

ShowInfo DescribeShow(std::span<const uint8_t> file, std::string_view name) {
    ShowInfo info;
    std::string& out = info.report;
    out += std::string(name) + ": " + std::to_string(file.size()) + " bytes\n";
    BaseMark mark;
    try {
        mark = FindBaseMark(file, name);
    } catch (const PackError& e) {
        out += std::string("cannot be a show: ") + e.what() + "\n";
        return info;
    }
    out += "base        " + std::to_string(mark.base) + " (mark at " + std::to_string(mark.offset) + ", " +
           (mark.packed ? "packed" : "never packed: the default base") + ")\n";
    const uint64_t base = mark.base;
    const uint64_t size = file.size();
    struct Section {
        const char* what;
        uint64_t offset, length;
    } sections[] = {
        {"glyph table", kGlyphSectionOffset, kGlyphSectionSize},
        {"cycle table", kCycleSectionOffset, kCycleSectionSize},
        {"message", kMessageSectionOffset, kMessageSectionSize},
    };
    out += "  section        position     length\n";
    std::string cut;
    for (const auto& s : sections) {
        const uint64_t at = base + s.offset;
        out += Row(s.what, at, s.length, at + s.length > size ? "  cut off by the end of the file" : "");
        if (cut.empty() && at + s.length > size) {
            cut = std::string("the show fails with run-time error 100 in the ") + s.what + "'s loader";
        }
    }
    const uint64_t picture_at = base + kPictureSectionOffset;
    const uint64_t picture_length = size > picture_at ? size - picture_at : 0;
    out += Row("picture", picture_at, picture_length, "  to the end of the file");
    if (!mark.packed) {
        out += "cannot be a show: the program was never packed, so no resource block follows its code\n";
        return info;
    }
    if (base > size || (base < mark.offset + 24)) {
        out += "cannot be a show: the base does not lie between the end of the mark and the end of the file\n";
        return info;
    }
    if (!cut.empty()) {
        out += "cannot be a show: " + cut + "\n";
        return info;
    }

    const auto message = file.subspan(base + kMessageSectionOffset, kMessageSectionSize);
    std::string text = DecodeMessageSection(message);
    out += "message     " + std::to_string(text.size()) + " bytes of UTF-8:\n";
    size_t begin = 0;
    while (begin <= text.size()) {
        const size_t end = text.find('\n', begin);
        out += "  | " + text.substr(begin, end == std::string::npos ? std::string::npos : end - begin) + "\n";
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    const auto cycle = file.subspan(base + kCycleSectionOffset, kCycleSectionSize);
    size_t over = 0;
    for (uint8_t v : cycle) over += v > 63;
    out += over ? "cycle table " + std::to_string(over) + " values above 63: the colour registers keep their low 6 bits\n"
                : std::string("cycle table all values 0 to 63\n");

    out += "picture\n";
    const PictureReport picture = CheckShowGif(file.subspan(picture_at));
    for (const auto& fact : picture.facts) out += "  " + fact + "\n";
    for (const auto& warning : picture.warnings) out += "  note: " + warning + "\n";
    info.can_be_show = true;   // the show runs to its end over any picture; only what it draws differs
    if (!picture.Showable()) {
        out += "a show, but without its whole picture: " + picture.stop + "\n";
        return info;
    }
    out += "a show: the loaders find every section, and the decoder draws the picture\n";
    return info;
}

}  // namespace pack
