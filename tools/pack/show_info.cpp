// show_info.cpp -- velmora-pack --info: what a show file holds and what the show will make of it
#include "tools/pack/show_info.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "show/resource_base.h"
#include "tools/pack/band_contrast.h"
#include "tools/pack/colour_text.h"
#include "tools/pack/dos_program.h"
#include "tools/pack/font_text.h"
#include "tools/pack/message_text.h"
#include "tools/pack/pack_error.h"
#include "tools/pack/picture_check.h"
#include "tools/pack/show_file.h"
#include "tools/pack/show_times.h"

namespace pack {
namespace {

// The column widths match the heading line that DescribeShow writes above the rows. The casts make
// the arguments fit %llu on platforms where uint64_t is another type.
std::string Row(const char* what, uint64_t position, uint64_t length, const char* note) {
    char line[128];
    std::snprintf(line, sizeof line, "  %-12s %10llu %10llu%s\n", what, static_cast<unsigned long long>(position),
                  static_cast<unsigned long long>(length), note);
    return line;
}

// Pixels are palette indexes, row by row and 640 to a row; the palette holds 256 red, green, blue
// triples of 8 bits.
struct Screen {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(640 * 480, 0);   // display memory starts cleared to 0
    std::array<uint8_t, 768> palette{};
};

// The picture on the screen as giflib decodes it: the first image at its
// place with the global table, for a stream the show draws whole.
std::optional<Screen> DecodeScreen(std::span<const uint8_t> gif_bytes) {
    // giflib takes a plain function pointer, so the lambda `read` can capture nothing; the bytes
    // and the position reach it through UserData.
    struct Source {
        std::span<const uint8_t> bytes;
        size_t pos = 0;
    } source{gif_bytes};
    const auto read = [](GifFileType* gif, GifByteType* out, int n) {
        auto* s = static_cast<Source*>(gif->UserData);
        // At the end of the bytes it hands over fewer than were asked for, which giflib treats as
        // a failed read, so a stream cut short ends in nullopt.
        const size_t take = std::min(static_cast<size_t>(n), s->bytes.size() - s->pos);
        std::copy_n(s->bytes.data() + s->pos, take, out);
        s->pos += take;
        return static_cast<int>(take);
    };
    int error = 0;
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(DGifOpen(&source, read, &error), [](GifFileType* g) {
        int ignored = 0;
        DGifCloseFile(g, &ignored);
    });
    if (!gif || DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount < 1 || !gif->SColorMap) return std::nullopt;
    Screen screen;
    // At most 256 colours fit the 768 bytes. A smaller table leaves the remaining entries black.
    for (int i = 0; i < std::min(gif->SColorMap->ColorCount, 256); ++i) {
        const GifColorType c = gif->SColorMap->Colors[i];
        screen.palette[3 * i] = c.Red, screen.palette[3 * i + 1] = c.Green, screen.palette[3 * i + 2] = c.Blue;
    }
    const SavedImage& image = gif->SavedImages[0];
    const GifImageDesc& d = image.ImageDesc;
    // Interlaced rows come as every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
    constexpr std::pair<int, int> kPasses[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    std::vector<int> rows;
    for (const auto& [start, step] : d.Interlace ? std::span(kPasses) : std::span(kPasses).first(0)) {
        for (int y = start; y < d.Height; y += step) rows.push_back(y);
    }
    for (int y = 0; !d.Interlace && y < d.Height; ++y) rows.push_back(y);
    for (size_t r = 0; r < rows.size(); ++r) {
        const int y = d.Top + rows[r];
        for (int x = 0; x < d.Width && y >= 0 && y < 480; ++x) {
            // Pixels outside the 640 by 480 screen are dropped: an image 100 wide at left 600
            // shows its first 40 columns.
            if (d.Left + x >= 0 && d.Left + x < 640) screen.pixels[size_t(y) * 640 + d.Left + x] = image.RasterBits[r * d.Width + x];
        }
    }
    return screen;
}

std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

// Builds the report from top to bottom and stops at the first finding that rules the show out. The
// lines written so far are still returned, and `can_be_show` stays false until the checks of the
// base and the fixed sections have passed.
ShowInfo DescribeShow(std::span<const uint8_t> file, std::string_view name, const std::string& host_path) {
    ShowInfo info;
    std::string& out = info.report;
    out += std::string(name) + ": " + std::to_string(file.size()) + " bytes\n";
    // The size is tested first, so a file shorter than four bytes is never indexed.
    const bool elf = file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F';
    out += std::string("program     ") +
           (IsDosProgram(file) ? "DOS (an MZ executable: it plays under DOS or in DOSBox)"
            : elf              ? "Linux (an ELF executable)"
                               : "neither DOS nor Linux (no MZ or ELF signature)") +
           "\n";
    BaseMark mark;
    // A refusal by FindBaseMark becomes a line of the report here, so a file without a usable mark
    // is described rather than ending in an error.
    try {
        mark = FindBaseMark(file, name);
    } catch (const PackError& e) {
        out += std::string("cannot be a show: ") + e.what() + "\n";
        return info;
    }
    out += "base        " + std::to_string(mark.base) + " (mark at " + std::to_string(mark.offset) + ", " +
           (mark.packed ? "packed" : "never packed: the default base") + ")\n";
    // Positions are computed in 64 bits because the base comes from the file and may be any u32:
    // in 32 bits, 4294967295 + 6653 would wrap to 6652 and seem to lie inside the file.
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
        // Keeps only the first section that is cut. With base 50000 and a file of 55500 bytes the
        // glyph table ends at 55120 and fits; the cycle table would end at 55888 and is the one
        // named.
        if (cut.empty() && at + s.length > size) {
            cut = std::string("the show fails with run-time error 100 in the ") + s.what + "'s loader";
        }
    }
    const uint64_t picture_at = base + kPictureSectionOffset;
    // The lengths are unsigned, so a file that ends before the picture must give 0 here instead of
    // a wrapped difference.
    const uint64_t picture_length = size > picture_at ? size - picture_at : 0;
    out += Row("picture", picture_at, picture_length, "  to the end of the file");
    // The verdicts come after the table, so the positions are listed even for a file that is
    // refused. The packed flag is tested first because without it the base is only a default.
    if (!mark.packed) {
        out += "cannot be a show: the program was never packed, so no resource block follows its code\n";
        return info;
    }
    // 24 is the size of the whole mark: the tag's 16 bytes and the two u32 fields.
    if (base > size || (base < mark.offset + 24)) {
        out += "cannot be a show: the base does not lie between the end of the mark and the end of the file\n";
        return info;
    }
    // Past this point the three fixed sections lie wholly inside the file, and the subspan calls
    // below depend on that. The picture may still be empty, since the message can end exactly at
    // the end of the file.
    if (!cut.empty()) {
        out += "cannot be a show: " + cut + "\n";
        return info;
    }

    const auto message = file.subspan(base + kMessageSectionOffset, kMessageSectionSize);
    std::string text = DecodeMessageSection(message);
    out += "message     " + std::to_string(text.size()) + " bytes of UTF-8:\n";
    size_t begin = 0;
    // The comparison includes the end of the text, so an empty message still prints one bare line,
    // and a message ending in a line break shows the empty line after it.
    while (begin <= text.size()) {
        const size_t end = text.find('\n', begin);
        out += "  | " + text.substr(begin, end == std::string::npos ? std::string::npos : end - begin) + "\n";
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    const ShowTimes times = MeasureShowTimes(message.first<kMessageSectionSize>());
    out += "run time    fade-in " + Fixed(times.fade_in_s, 3) + " s, then one run of the message " +
           Fixed(times.message_run_s, 3) + " s (" + std::to_string(times.message_length) + " characters, " +
           std::to_string(times.message_frames) + " frames)\n";
    const auto cycle = file.subspan(base + kCycleSectionOffset, kCycleSectionSize);
    size_t over = 0;
    // Each comparison adds 0 or 1. A value of 64 is counted because its low 6 bits are 0, so it
    // would show as no light at all.
    for (uint8_t v : cycle) over += v > 63;
    out += over ? "cycle table " + std::to_string(over) + " values above 63: the colour registers keep their low 6 bits\n"
                : std::string("cycle table all values 0 to 63\n");

    out += "picture\n";
    const PictureReport picture = CheckShowGif(file.subspan(picture_at));
    for (const auto& fact : picture.facts) out += "  " + fact + "\n";
    for (const auto& warning : picture.warnings) out += "  note: " + warning + "\n";
    info.can_be_show = true;   // the show runs to its end over any picture; only what it draws differs
    // The report ends here with `can_be_show` left true; the measurements below need a picture
    // that is drawn whole.
    if (!picture.Showable()) {
        out += "a show, but without its whole picture: " + picture.stop + "\n";
        return info;
    }
    // If giflib cannot decode the picture, only the ticker band and fade-in lines are left out;
    // the verdict does not change.
    if (const auto screen = DecodeScreen(file.subspan(picture_at))) {
        const BandContrast contrast = MeasureBandContrast(screen->pixels, screen->palette, cycle.first<kCycleSectionSize>());
        out += "ticker band the ticker colours against the picture under the band: contrast median " +
               Fixed(contrast.median, 2) + ":1, " + Fixed(100 * contrast.share_at_3, 1) + " % at 3:1 or more\n";
        const FadeInSight sight = MeasureFadeInSight(screen->pixels, screen->palette);
        // The entry is negative when no colour the picture uses differs from what the screen
        // showed before the fade-in. Otherwise it is the highest entry that does change.
        out += sight.last_entry < 0
                   ? std::string("fade-in     nothing changes on the screen: every colour the picture uses is black\n")
                   : "fade-in     visibly " + Fixed(sight.visible_s, 3) + " s of its " + Fixed(times.fade_in_s, 3) +
                         " s: the picture's last colour lights at entry " + std::to_string(sight.last_entry) + "\n";
    }
    if (!host_path.empty()) {
        // Runs the show from the file itself with its own base, so the loaders read this file's
        // block. Without a result the line is left out.
        if (const auto start = MeasureTickerStart(host_path, mark.base)) {
            out += "ticker      starts " + Fixed(*start, 3) + " s after power-on (the loaders, the decode, the fade-in)\n";
        }
    }
    out += "a show: the loaders find every section, and the decoder draws the picture\n";
    return info;
}

}  // namespace pack
