// maker.cpp -- the maker page's WebAssembly side: velmora-pack's own steps on what the page hands in
//
// The page (maker.html) hands in the picture, the text, the typeface, the
// colours and the options as the user changes them, and reads each answer as
// one line of JSON. Every file it offers is made here by the packer's code
// (tools/pack), so that it equals the file velmora-pack writes from the same
// inputs: the show for Linux, the one-file page, the show for DOS.
//
// A picture is read once and converted again only when an option that
// shapes it changes; a keystroke in the text re-encodes the message alone.
// A file that cannot be used leaves the one before it in place.
#include <emscripten.h>

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pack/colour_text.h"
#include "tools/pack/font_text.h"
#include "tools/pack/message_text.h"
#include "tools/pack/pack_error.h"
#include "tools/pack/picture_convert.h"
#include "tools/pack/show_file.h"
#include "tools/pack/show_info.h"
#include "tools/pack/show_page.h"

namespace {

using namespace pack;

// Where the page puts the parts it carries (its slots) and the build put the stored data.
constexpr const char* kPlayerPath = "/maker/velmora-player.html";
constexpr const char* kCodePath = "/maker/velmora";
constexpr const char* kDosCodePath = "/maker/VELMORA.EXE";
constexpr const char* kStoredFont = "/stored/font.txt";
constexpr const char* kStoredColours = "/stored/colours.txt";
constexpr const char* kStoredPicture = "/stored/picture.gif";

// The names the downloads get.
constexpr const char* kLinuxName = "velmora-show";
constexpr const char* kPageName = "velmora-show.html";
constexpr const char* kDosName = "VELMORA.EXE";

// A picture too large for the browser's memory (velmora-pack's own limit is higher).
constexpr const char* kNoMemory = "too large for this browser's memory; make it smaller, or use velmora-pack";

struct Maker {
    std::optional<RgbImage> image;
    std::string picture_name;
    PictureOptions options;
    std::vector<uint8_t> picture;     // the picture section for image and options; empty when stale
    std::string picture_error;        // why the picture cannot be converted with these options

    std::vector<uint8_t> glyphs, cycle;
    std::string font_name, colours_name;   // "" for the stored ones

    std::string text;
    bool repeat = false;
    std::vector<uint8_t> message;     // empty while the text has faults
    std::string message_errors;

    std::vector<uint8_t> output;      // the file last made
    std::string answer;               // the JSON last returned
} maker;

class Json {
public:
    Json& Field(std::string_view name) {
        text_ += text_.size() > 1 ? "," : "";
        Quote(name);
        text_ += ':';
        return *this;
    }
    Json& Add(std::string_view name, std::string_view value) { return Field(name).Quote(value); }
    Json& Add(std::string_view name, const char* value) { return Field(name).Quote(value); }
    Json& Add(std::string_view name, const std::string& value) { return Field(name).Quote(value); }
    Json& Add(std::string_view name, bool value) { return Field(name).Raw(value ? "true" : "false"); }
    Json& Add(std::string_view name, long long value) { return Field(name).Raw(std::to_string(value)); }
    Json& Add(std::string_view name, const std::vector<std::string>& values) {
        Field(name).Raw("[");
        for (size_t i = 0; i < values.size(); ++i) (i ? Raw(",") : *this).Quote(values[i]);
        return Raw("]");
    }
    Json& Raw(std::string_view raw) {
        text_ += raw;
        return *this;
    }
    Json& Quote(std::string_view value) {
        text_ += '"';
        for (const char c : value) {
            if (c == '"' || c == '\\') {
                text_ += '\\';
                text_ += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                text_ += escape;
            } else {
                text_ += c;
            }
        }
        text_ += '"';
        return *this;
    }
    const char* Done() {
        maker.answer = text_ + "}";
        return maker.answer.c_str();
    }

private:
    std::string text_ = "{";
};

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<uint8_t> FileOrEmpty(const char* path) {
    try {
        return ReadWholeFile(path);
    } catch (const PackError&) {
        return {};
    }
}

// Lines of a PackError as a list.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = std::min(text.find('\n', begin), text.size());
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

bool Ready() { return maker.image && !maker.message.empty() && maker.picture_error.empty(); }

// The picture section for the options, converted when they changed.
void ConvertIfStale() {
    if (!maker.image || !maker.picture.empty() || !maker.picture_error.empty()) return;
    try {
        maker.picture = ConvertImage(*maker.image, maker.options);
    } catch (const PackError& e) {
        maker.picture_error = maker.picture_name + ": " + e.what();
    } catch (const std::bad_alloc&) {
        maker.picture_error = maker.picture_name + ": " + kNoMemory;
    }
}

ResourceSections Sections() {
    ConvertIfStale();
    return ResourceSections{maker.glyphs, maker.cycle, maker.message, maker.picture};
}

// A file the page hands in, as the packer reads one from disk.
std::string_view Bytes(const uint8_t* data, int size) {
    return size > 0 ? std::string_view(reinterpret_cast<const char*>(data), size_t(size)) : std::string_view();
}

}  // namespace

extern "C" {

// The stored typeface and colours; the stored picture when `with_picture`.
EMSCRIPTEN_KEEPALIVE const char* maker_start(int with_picture) {
    Json json;
    try {
        maker.glyphs = ParseFontText(AsText(ReadWholeFile(kStoredFont)), "font.txt");
        maker.cycle = ParseColourText(AsText(ReadWholeFile(kStoredColours)), "colours.txt");
        if (with_picture) {
            maker.image = LoadImageFile(ReadWholeFile(kStoredPicture), "picture.gif");
            maker.picture_name = "picture.gif";
        }
    } catch (const PackError& e) {
        return json.Add("ok", false).Add("error", e.what()).Done();
    }
    return json.Add("ok", true).Done();
}

// A picked picture; one that cannot be read leaves the one before it.
EMSCRIPTEN_KEEPALIVE const char* maker_picture(const uint8_t* data, int size, const char* name) {
    Json json;
    try {
        const std::string_view bytes = Bytes(data, size);
        RgbImage image = LoadImageFile({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, name);
        json.Add("width", static_cast<long long>(image.width)).Add("height", static_cast<long long>(image.height));
        maker.image = std::move(image);
        maker.picture_name = name;
        maker.picture.clear();
        maker.picture_error.clear();
    } catch (const PackError& e) {
        return json.Add("ok", false).Add("error", e.what()).Done();
    } catch (const std::bad_alloc&) {
        return json.Add("ok", false).Add("error", std::string(name) + ": " + kNoMemory).Done();
    }
    return json.Add("ok", true).Done();
}

// A picked typeface (kind 0) or colour table (kind 1); size < 0: the stored
// one again. One with faults leaves the one before it.
EMSCRIPTEN_KEEPALIVE const char* maker_table(int kind, const uint8_t* data, int size, const char* name) {
    Json json;
    const bool font = kind == 0;
    try {
        const std::string text = size < 0 ? AsText(ReadWholeFile(font ? kStoredFont : kStoredColours))
                                          : std::string(Bytes(data, size));
        const std::string source = size < 0 ? (font ? "font.txt" : "colours.txt") : name;
        std::vector<uint8_t> section = font ? ParseFontText(text, source) : ParseColourText(text, source);
        (font ? maker.glyphs : maker.cycle) = std::move(section);
        (font ? maker.font_name : maker.colours_name) = size < 0 ? "" : name;
    } catch (const PackError& e) {
        return json.Add("ok", false).Add("errors", Lines(e.what())).Done();
    }
    return json.Add("ok", true).Done();
}

// The text as typed (UTF-8). The answer: velmora-pack's errors and notes, the
// places at fault (UTF-8 offsets and lengths, in pairs), where the part over
// the room starts (-1: it fits), and the code page 437 bytes the text takes.
EMSCRIPTEN_KEEPALIVE const char* maker_message(const uint8_t* data, int size, int repeat) {
    Json json;
    maker.text = std::string(Bytes(data, size));
    maker.repeat = repeat != 0;
    const MessageScan scan = ScanMessage(maker.text);
    json.Field("places").Raw("[");
    for (size_t i = 0; i < scan.faults.size(); ++i) {
        json.Raw((i ? "," : "") + std::to_string(scan.faults[i].offset) + "," + std::to_string(scan.faults[i].length));
    }
    json.Raw("]");
    json.Add("over_from", scan.over_from == std::string_view::npos ? -1LL : static_cast<long long>(scan.over_from));
    json.Add("used", static_cast<long long>(scan.text.size())).Add("room", static_cast<long long>(kMessageRoom));
    try {
        maker.message = EncodeMessageSection(maker.text, "message", maker.repeat);
        maker.message_errors.clear();
    } catch (const PackError& e) {
        maker.message.clear();
        maker.message_errors = e.what();
        return json.Add("ok", false).Add("errors", Lines(e.what())).Done();
    }
    std::vector<std::string> notes = MessageNotes(maker.text, maker.message, maker.repeat);
    for (std::string& note : notes) note = "message: note: " + note;
    return json.Add("ok", true).Add("notes", notes).Done();
}

// What velmora-pack says of a text file it cannot take (a text saved as
// UTF-16, bytes that are not UTF-8), without making it the message.
EMSCRIPTEN_KEEPALIVE const char* maker_text_errors(const uint8_t* data, int size) {
    Json json;
    const std::string_view text = Bytes(data, size);
    json.Add("utf16", ScanMessage(text).utf16);
    try {
        EncodeMessageSection(text, "message");
    } catch (const PackError& e) {
        return json.Add("errors", Lines(e.what())).Done();
    }
    return json.Add("errors", std::vector<std::string>{}).Done();
}

// velmora-pack's picture options: scale 0 auto, 1 sharp, 2 smooth; band 0
// shade, 1 plain; order 0 lightness, 1 as-is.
EMSCRIPTEN_KEEPALIVE void maker_options(int dither, int share_255, int scale, int band, int order) {
    PictureOptions o;
    o.dither = dither != 0;
    o.share_255 = share_255 != 0;
    o.scale = scale == 1 ? Scale::Sharp : scale == 2 ? Scale::Smooth : Scale::Auto;
    o.band = band == 1 ? Band::Plain : Band::Shade;
    o.palette_order = order == 1 ? PaletteOrder::AsIs : PaletteOrder::Lightness;
    if (o.dither == maker.options.dither && o.share_255 == maker.options.share_255 && o.scale == maker.options.scale &&
        o.band == maker.options.band && o.palette_order == maker.options.palette_order) {
        return;
    }
    maker.options = o;
    maker.picture.clear();
    maker.picture_error.clear();
}

// The show for the preview (the page player's show file, in the output),
// converting the picture when its options changed; and what velmora-pack
// --info says of the show for Linux.
EMSCRIPTEN_KEEPALIVE const char* maker_preview() {
    Json json;
    maker.output.clear();
    if (!maker.image) return json.Add("ok", false).Add("error", "pick a picture").Done();
    const ResourceSections sections = Sections();
    if (!maker.picture_error.empty()) return json.Add("ok", false).Add("error", maker.picture_error).Done();
    if (maker.message.empty()) return json.Add("ok", false).Add("error", "").Done();
    try {
        maker.output = PageShowFile(sections);
        const std::vector<uint8_t> code = FileOrEmpty(kCodePath);
        const std::vector<uint8_t> show = code.empty() ? maker.output : AssembleShow(code, sections, kCodePath);
        const ShowInfo info = DescribeShow(show, kLinuxName);
        json.Add("info", info.report);
    } catch (const PackError& e) {
        maker.output.clear();
        return json.Add("ok", false).Add("error", e.what()).Done();
    }
    return json.Add("ok", true).Done();
}

// A download in the output: kind 0 the show for Linux, 1 the one-file page,
// 2 the show for DOS. The answer names the file.
EMSCRIPTEN_KEEPALIVE const char* maker_download(int kind) {
    Json json;
    maker.output.clear();
    if (!Ready()) return json.Add("ok", false).Add("error", "the show is not ready").Done();
    try {
        const ResourceSections sections = Sections();
        if (kind == 1) {
            maker.output = AssemblePage(AsText(ReadWholeFile(kPlayerPath)), sections, "velmora-player.html");
        } else {
            const char* path = kind == 2 ? kDosCodePath : kCodePath;
            maker.output = AssembleShow(ReadWholeFile(path), sections, path);
        }
    } catch (const PackError& e) {
        return json.Add("ok", false).Add("error", e.what()).Done();
    }
    return json.Add("ok", true).Add("name", kind == 1 ? kPageName : kind == 2 ? kDosName : kLinuxName).Done();
}

EMSCRIPTEN_KEEPALIVE const uint8_t* maker_output() { return maker.output.data(); }
EMSCRIPTEN_KEEPALIVE int maker_output_size() { return static_cast<int>(maker.output.size()); }

}  // extern "C"
