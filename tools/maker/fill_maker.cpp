// fill_maker.cpp -- velmora-maker-fill: puts the files the maker page hands out into its slots
//
// usage: velmora-maker-fill MAKER [--player PAGE] [--code FILE] [--dos FILE] -o OUT
//
// The maker page that `make web` compiles (tools/maker/maker.html) holds three
// slots, elements <script type="application/octet-stream" id="..."></script>:
// the page player (velmora-player-page), the show's code for Linux
// (velmora-linux-code) and for DOS (velmora-dos-code). Each file given fills
// its slot, deflated (zlib) in base64, which the page inflates; a slot whose
// file is not given keeps what it holds, so that the installation can put
// its own code into a filled page. A code is stored without the resource
// block behind it (a show file gives its code).
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pack/pack_error.h"
#include "tools/pack/show_file.h"
#include "tools/pack/show_page.h"

namespace {

using namespace pack;

std::string Deflated(std::span<const uint8_t> bytes) {
    uLongf size = compressBound(bytes.size());
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, bytes.data(), bytes.size(), Z_BEST_COMPRESSION) != Z_OK) {
        throw PackError(kExitBadInput, "cannot deflate a slot's file");
    }
    out.resize(size);
    return Base64(out);
}

void FillSlot(std::string& page, std::string_view id, const std::string& content, const std::string& page_name) {
    const std::string open = "<script type=\"application/octet-stream\" id=\"" + std::string(id) + "\">";
    const size_t at = page.find(open);
    if (at == std::string::npos || page.find(open, at + 1) != std::string::npos) {
        throw PackError(kExitBadInput, page_name + ": not a maker page (it needs one slot " + std::string(id) + ")");
    }
    const size_t begin = at + open.size();
    const size_t end = page.find("</script>", begin);
    if (end == std::string::npos) throw PackError(kExitBadInput, page_name + ": the slot " + std::string(id) + " is not closed");
    page.replace(begin, end - begin, content);
}

std::vector<uint8_t> CodeOf(const std::string& path) {
    const std::vector<uint8_t> file = ReadWholeFile(path);
    const auto code = CodePart(file, FindBaseMark(file, path), path);
    return {code.begin(), code.end()};
}

}  // namespace

int main(int argc, char** argv) {
    const struct {
        const char* option;
        const char* slot;
        bool code;
    } kSlots[] = {
        {"--player", "velmora-player-page", false},
        {"--code", "velmora-linux-code", true},
        {"--dos", "velmora-dos-code", true},
    };
    std::string maker_path, output;
    std::vector<std::pair<size_t, std::string>> files;   // slot and file
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        bool known = false;
        for (size_t s = 0; s < std::size(kSlots); ++s) {
            if (arg == kSlots[s].option && i + 1 < argc) {
                files.emplace_back(s, argv[++i]);
                known = true;
            }
        }
        if (known) continue;
        if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (maker_path.empty() && !arg.starts_with("-")) {
            maker_path = arg;
        } else {
            usage = true;
        }
    }
    if (usage || maker_path.empty() || output.empty()) {
        std::fputs("usage: velmora-maker-fill MAKER [--player PAGE] [--code FILE] [--dos FILE] -o OUT\n", stderr);
        return kExitUsage;
    }
    try {
        const std::vector<uint8_t> maker = ReadWholeFile(maker_path);
        std::string page(maker.begin(), maker.end());
        for (const auto& [s, path] : files) {
            const std::vector<uint8_t> bytes = kSlots[s].code ? CodeOf(path) : ReadWholeFile(path);
            FillSlot(page, kSlots[s].slot, Deflated(bytes), maker_path);
        }
        WriteFileAtomically(output, {reinterpret_cast<const uint8_t*>(page.data()), page.size()}, 0644);
    } catch (const PackError& e) {
        std::fprintf(stderr, "velmora-maker-fill: %s\n", e.what());
        return e.ExitCode();
    }
    return kExitOk;
}
