// pack_round_trip_test.cpp -- a show made by velmora-pack, run headless: the picture and the text on the screen
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "giflib_read.h"
#include "pack_fixture.h"
#include "pc/virtual/cp437.h"
#include "tools/pack/font_text.h"
#include "tools/pack/message_text.h"
#include "tools/pack/show_file.h"

namespace {

namespace fs = std::filesystem;
using pack_test::ReadBytes;
using pack_test::ScratchDir;

constexpr int kBandTop = 419;   // the ticker's band: lines 419 to 458
constexpr int kBandLines = 40;

// The palette indices of the stored GIF, decoded by giflib.
std::vector<uint8_t> GifIndices(const std::vector<uint8_t>& gif) {
    const giflib_read::Gif g = giflib_read::Slurp(gif);
    if (!g) return {};
    return std::vector<uint8_t>(g->SavedImages[0].RasterBits, g->SavedImages[0].RasterBits + 640 * 480);
}

// Reads the text in the band: the glyphs of the typeface drawn in palette entry 255 every 16 columns,
// at an unknown bounce and scroll phase. "" when no phase explains every cell.
std::string ReadBand(const std::vector<uint8_t>& vram, const std::vector<uint8_t>& glyphs) {
    using Glyph = std::array<uint8_t, 20>;
    std::map<Glyph, char32_t> shapes;
    for (int c = 255; c >= 0; --c) {
        Glyph shape;
        std::copy_n(glyphs.begin() + c * 20, 20, shape.begin());
        shapes[shape] = pc::Cp437CodePoint(uint8_t(c));
    }
    shapes[Glyph{}] = U' ';
    std::string best;
    for (int bounce = 0; bounce < 20; ++bounce) {
        for (int phase = 0; phase < 16; ++phase) {
            std::string text;
            bool explained = true;
            for (int x = phase; explained && x + 16 <= 623; x += 16) {
                if (x < 16) continue;
                Glyph cell{};
                for (int r = 0; r < 20; ++r) {
                    for (int dx = 0; dx < 16; ++dx) {
                        const bool ink = vram[size_t(kBandTop + bounce + r) * 640 + size_t(x + dx)] == 255;
                        if (ink && dx >= 8) explained = false;   // ink between glyphs
                        if (ink && dx < 8) cell[r] |= uint8_t(0x80 >> dx);
                    }
                }
                const auto it = shapes.find(cell);
                if (it == shapes.end()) {
                    explained = false;
                } else {
                    pc::AppendUtf8(text, it->second);
                }
            }
            size_t letters = 0;
            for (char ch : text) letters += ch != ' ';
            if (explained && letters > 0 && text.size() > best.size()) best = text;
        }
    }
    return best;
}

TEST(PackRoundTrip, TheNewShowShowsThePictureAndTheText) {
    if (!pack::QuantiserBuiltIn()) GTEST_SKIP() << pack_test::kWithoutQuantiser;
    ScratchDir dir;
    // Left half red, right half blue, 2:1, so black bands above and below.
    pack_test::WriteBytes(dir / "picture.png", pack_test::MakePng(320, 160, [](int x, int, uint8_t* p) {
                              p[0] = x < 160 ? 230 : 10, p[1] = 20, p[2] = x < 160 ? 10 : 230;
                          }));
    const std::string text = "THE QUICK BROWN FOX ♥ grüßt die Bärin → 0123456789 ☺";
    pack_test::WriteText(dir / "text.txt", text);
    fs::create_directory(dir / "show");
    const auto made = pack_test::RunPack({"--picture", (dir / "picture.png").string(), "--message",
                                          (dir / "text.txt").string(), "--repeat", "-o", (dir / "show" / "velmora.EXE").string()},
                                         dir.path);
    ASSERT_EQ(made.exit_code, 0) << made.err;

    test_support::ChildOptions options;
    options.cwd = dir / "show";
    options.output = dir.path;
    const auto shown = test_support::RunChild(
        "./velmora.EXE", {"--display=headless", "--dump=15:dump", "--screenshot=15:shot.png", "--keys=16:Space"}, options);
    ASSERT_EQ(shown.exit_code, 0) << shown.err;

    const auto show = ReadBytes(dir / "show" / "velmora.EXE");
    const uint32_t base = pack::FindBaseMark(show, "velmora.EXE").base;
    const std::vector<uint8_t> gif(show.begin() + base + 6653, show.end());
    const auto indices = GifIndices(gif);
    ASSERT_EQ(indices.size(), 640u * 480);
    const auto vram = ReadBytes(dir / "show" / "dump" / "vram.bin");
    ASSERT_GE(vram.size(), 640u * 480);
    // Outside the band the screen holds the picture as stored, pixel for pixel.
    for (int y = 0; y < 480; ++y) {
        if (y >= kBandTop && y < kBandTop + kBandLines) continue;
        for (int x = 0; x < 640; ++x) ASSERT_EQ(vram[size_t(y) * 640 + x], indices[size_t(y) * 640 + x]) << x << "," << y;
    }
    // And it looks like the picture: red left, blue right, black above and below.
    int w = 0, h = 0, n = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> shot(stbi_load((dir / "show" / "shot.png").c_str(), &w, &h, &n, 3),
                                                  stbi_image_free);
    ASSERT_TRUE(shot);
    ASSERT_EQ(w, 640);
    const auto pixel = [&](int x, int y) {
        const stbi_uc* p = shot.get() + (size_t(y) * 640 + x) * 3;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const auto near = [](std::vector<int> got, std::vector<int> want) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(got[c] - want[c]) > 6) return false;
        }
        return true;
    };
    EXPECT_TRUE(near(pixel(100, 240), {230, 20, 10}));
    EXPECT_TRUE(near(pixel(540, 240), {10, 20, 230}));
    EXPECT_TRUE(near(pixel(320, 40), {0, 0, 0}));

    // The band shows a stretch of the laid-out message in the stored typeface.
    const auto glyphs = pack::ParseFontText(pack_test::ReadText(pack_test::StoredData("font.txt")), "font.txt");
    const std::string seen = ReadBand(vram, glyphs);
    std::string laid_out = std::string(40, ' ');
    std::string once = text;
    for (int i = 0; i < 20; ++i) laid_out += once + "     ";
    EXPECT_GE(seen.size(), 30u) << seen;
    EXPECT_GE(std::count_if(seen.begin(), seen.end(), [](char c) { return c != ' '; }), 20) << seen;
    EXPECT_NE(laid_out.find(seen), std::string::npos) << "'" << seen << "'";
}

}  // namespace
