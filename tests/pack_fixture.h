// pack_fixture.h -- small inputs for the packer's tests: a code stand-in, stored data, PNGs, a scratch directory
#pragma once

#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "show/resource_base.h"
#include "test_support.h"
#include "tools/pack/colour_text.h"
#include "tools/pack/font_text.h"
#include "tools/pack/message_text.h"
#include "tools/pack/pack_error.h"
#include "tools/pack/picture_convert.h"
#include "tools/pack/show_file.h"

namespace pack_test {

namespace fs = std::filesystem;

using test_support::ReadBytes;
using test_support::ReadText;
using test_support::WriteBytes;
using test_support::WriteText;

inline fs::path StoredData(const char* name) { return fs::path(VELMORA_SOURCE_DIR) / "data" / name; }

// A program stand-in of `size` bytes with the base mark at `mark_at`, never packed.
inline std::vector<uint8_t> CodeStandIn(size_t size = 3000, size_t mark_at = 1000) {
    std::vector<uint8_t> code(size);
    for (size_t i = 0; i < size; ++i) code[i] = uint8_t(i * 7 + 1);
    code[0] = 'M';
    code[1] = 'Z';
    std::memcpy(&code[mark_at], kResourceBaseTag, 16);
    const uint32_t mark[2] = {kDefaultResourceBase, 0};
    for (int i = 0; i < 8; ++i) code[mark_at + 16 + i] = uint8_t(mark[i / 4] >> (8 * (i % 4)));
    return code;
}

// The stored typeface and colours, a short message and the given picture.
inline pack::ResourceSections StoredSections(std::vector<uint8_t> picture, const std::string& message = "Hello.") {
    pack::ResourceSections s;
    s.glyphs = pack::ParseFontText(ReadText(StoredData("font.txt")), "font.txt");
    s.cycle = pack::ParseColourText(ReadText(StoredData("colours.txt")), "colours.txt");
    s.message = pack::EncodeMessageSection(message, "message.txt");
    s.picture = std::move(picture);
    return s;
}

// An RGB picture made by `colour(x, y, rgb)`, as PNG bytes.
inline std::vector<uint8_t> MakePng(int width, int height, const std::function<void(int, int, uint8_t*)>& colour) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) colour(x, y, &rgb[(size_t(y) * width + x) * 3]);
    }
    std::vector<uint8_t> png;
    auto sink = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    if (!stbi_write_png_to_func(sink, &png, width, height, 3, rgb.data(), width * 3)) {
        throw std::runtime_error("PNG encoding failed");
    }
    return png;
}

// A fresh directory, removed with everything in it.
struct ScratchDir : test_support::TempDir {
    ScratchDir() : TempDir("pack-test") {}
};

using RunResult = test_support::ChildResult;

// Why a test that converts a picture (one not given --verbatim) is skipped
// where velmora-pack has no libimagequant.
inline constexpr char kWithoutQuantiser[] = "velmora-pack was built without libimagequant";

struct Outcome {
    int exit_code;
    std::string err;   // a part of standard error
};

// What a velmora-pack run ends with: `exit_code` and `err`; but one that gets
// as far as converting its picture stops there without libimagequant, and says so.
inline Outcome ExpectedRun(int exit_code, std::string err, bool converts) {
    if (!converts || pack::QuantiserBuiltIn()) return {exit_code, std::move(err)};
    return {pack::kExitBadInput,
            "velmora-pack: this velmora-pack was built without libimagequant: use --verbatim with a GIF\n"};
}

// Runs the built velmora-pack with the arguments (and `env`, "NAME=value");
// its output goes to files in `scratch`, removed afterwards. One still running
// after two minutes is killed (exit code -1).
inline RunResult RunPack(const std::vector<std::string>& args, const fs::path& scratch,
                         const std::vector<std::string>& env = {}) {
    test_support::ChildOptions options;
    options.output = scratch;
    options.env = env;
    options.limit = std::chrono::seconds(120);   // a packer that hangs fails its test instead
    RunResult r = test_support::RunChild(fs::path(VELMORA_BINARY_DIR) / "velmora-pack", args, options);
    fs::remove(scratch / ".stdout");
    fs::remove(scratch / ".stderr");
    return r;
}

}  // namespace pack_test
