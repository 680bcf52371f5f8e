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
//
// The page's own WebAssembly, which emscripten puts in a data URI, moves
// into a fourth slot (velmora-maker-wasm) deflated as well: a third of its
// size, and the page inflates it before it starts.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/page_slot.h"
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

// Moves the WebAssembly from emscripten's data URI into its slot, leaving the
// data URI empty (the page's instantiateWasm reads the slot). A page whose
// WebAssembly has moved already, or that has no slot for it (one built
// before it had), is left as it is.
void MoveWasmToSlot(std::string& page, const std::string& page_name) {
    const std::string_view uri = "data:application/octet-stream;base64,";
    const std::string wasm_start = std::string(uri) + "AGFzbQ";   // "\0asm"
    const size_t at = page.find(wasm_start);
    const std::string slot = "<script type=\"application/octet-stream\" id=\"velmora-maker-wasm\">";
    const size_t slot_at = page.find(slot);
    if (at == std::string::npos) {
        if (slot_at == std::string::npos || page.compare(slot_at + slot.size(), 9, "</script>") == 0) {
            throw PackError(kExitBadInput, page_name + ": not a maker page (its WebAssembly is in no data URI or slot)");
        }
        return;
    }
    if (slot_at == std::string::npos) return;
    if (page.find(wasm_start, at + 1) != std::string::npos) {
        throw PackError(kExitBadInput, page_name + ": not a maker page (it holds two WebAssembly modules)");
    }
    const size_t begin = at + uri.size();
    const size_t end = page.find('"', begin);
    const std::optional<std::vector<uint8_t>> wasm =
        end == std::string::npos ? std::nullopt : host::FromBase64(std::string_view(page).substr(begin, end - begin));
    if (!wasm) throw PackError(kExitBadInput, page_name + ": its WebAssembly's data URI is not closed base64");
    page.erase(begin, end - begin);
    FillSlot(page, "velmora-maker-wasm", Deflated(*wasm), page_name);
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
        MoveWasmToSlot(page, maker_path);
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
