// pack_fixture.h -- small inputs for the packer's tests: a code stand-in, stored data, PNGs, a scratch directory
#pragma once

#include <stb/stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "show/resource_base.h"
#include "tools/pack/colour_text.h"
#include "tools/pack/font_text.h"
#include "tools/pack/message_text.h"
#include "tools/pack/show_file.h"

namespace pack_test {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
    const std::string s = ReadText(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const fs::path& path, const std::string& text) {
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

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
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        char name[] = "/tmp/velmora-pack-test-XXXXXX";
        if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
        path = name;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    fs::path operator/(const std::string& name) const { return path / name; }
};

struct RunResult {
    int exit_code = -1;
    std::string out;   // standard output
    std::string err;   // standard error
};

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the built velmora-pack with the arguments.
inline RunResult RunPack(const std::vector<std::string>& args, const fs::path& scratch) {
    std::string command = Quote(std::string(VELMORA_BINARY_DIR) + "/velmora-pack");
    for (const auto& a : args) {
        command += ' ';
        command += Quote(a);
    }
    const fs::path out = scratch / ".stdout", err = scratch / ".stderr";
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    const int status = std::system(command.c_str());
    RunResult r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadText(out);
    r.err = ReadText(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

}  // namespace pack_test
