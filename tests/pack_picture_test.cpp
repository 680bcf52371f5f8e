// pack_picture_test.cpp -- pictures of any size to the show's GIF, and what the show makes of a GIF
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "pack_fixture.h"
#include "tools/pack/pack_error.h"
#include "tools/pack/picture_check.h"
#include "tools/pack/picture_convert.h"

namespace {

using pack_test::MakePng;

struct Rect {
    int left, top, width, height;
    bool operator==(const Rect&) const = default;
};

// The smallest rectangle holding every pixel that is not black.
Rect LitArea(const pack::RgbImage& image) {
    int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = &image.rgb[(size_t(y) * image.width + x) * 3];
            if (p[0] | p[1] | p[2]) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        }
    }
    return x1 < 0 ? Rect{0, 0, 0, 0} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

pack::RgbImage Solid(int width, int height, uint8_t grey) {
    pack::RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.assign(size_t(width) * height * 3, grey);
    return image;
}

TEST(PictureConvert, FitsTheScreenWithAspectKeptAndBlackBorders) {
    const struct {
        int width, height;
        Rect lit;
    } cases[] = {
        {640, 480, {0, 0, 640, 480}},      // as it is
        {64, 32, {0, 80, 640, 320}},       // wide: bands above and below
        {30, 60, {200, 0, 240, 480}},      // tall: bands left and right
        {1, 1, {80, 0, 480, 480}},         // one pixel grows to a square
        {1920, 1080, {0, 60, 640, 360}},   // shrinks
        {4, 3, {0, 0, 640, 480}},
        {3001, 7, {0, 239, 640, 1}},       // a sliver keeps one row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const pack::RgbImage screen = pack::FitToScreen(Solid(c.width, c.height, 200));
        ASSERT_EQ(screen.width, 640);
        ASSERT_EQ(screen.height, 480);
        EXPECT_EQ(LitArea(screen), c.lit);
    }
}

TEST(PictureConvert, ShrinkingAveragesLightNotCodeValues) {
    // Black and white pixels in a fine checkerboard give the grey of half the light, not code value 128.
    pack::RgbImage board = Solid(1280, 960, 0);
    for (int y = 0; y < 960; ++y) {
        for (int x = (y & 1); x < 1280; x += 2) std::fill_n(&board.rgb[(size_t(y) * 1280 + x) * 3], 3, 255);
    }
    const pack::RgbImage screen = pack::FitToScreen(board);
    for (int i : {0, 1000, 640 * 240 + 320}) EXPECT_NEAR(screen.rgb[size_t(i) * 3], 188, 1) << i;
}

// A GIF decoded by giflib, with its one image.
struct Decoded {
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif{nullptr, [](GifFileType* g) {
                                                                  int e;
                                                                  DGifCloseFile(g, &e);
                                                              }};
    const uint8_t* Pixels() const { return gif->SavedImages[0].RasterBits; }
    std::array<int, 3> Colour(int x, int y) const {
        const GifColorType c = gif->SColorMap->Colors[Pixels()[y * 640 + x]];
        return {c.Red, c.Green, c.Blue};
    }
};

Decoded DecodeGif(const std::vector<uint8_t>& bytes) {
    struct Source {
        const std::vector<uint8_t>* bytes;
        size_t pos = 0;
    } source{&bytes};
    auto read = [](GifFileType* g, GifByteType* out, int n) {
        auto* s = static_cast<Source*>(g->UserData);
        const int take = int(std::min<size_t>(size_t(n), s->bytes->size() - s->pos));
        std::copy_n(s->bytes->data() + s->pos, take, out);
        s->pos += size_t(take);
        return take;
    };
    int error = 0;
    Decoded d;
    d.gif.reset(DGifOpen(&source, read, &error));
    EXPECT_NE(d.gif, nullptr);
    if (d.gif) {
        EXPECT_EQ(DGifSlurp(d.gif.get()), GIF_OK);
    }
    return d;
}

// Left half red, right half blue, with a white stripe in the middle row; 64 x 32.
std::vector<uint8_t> TwoColourPng() {
    return MakePng(64, 32, [](int x, int y, uint8_t* p) {
        p[0] = x < 32 ? 255 : 0;
        p[1] = y == 16 ? 255 : 0;
        p[2] = x < 32 ? 0 : 255;
        if (y == 16) p[0] = p[2] = 255;
    });
}

TEST(PictureConvert, WritesTheGifExactlyAsTheShowReadsIt) {
    const std::vector<uint8_t> gif = pack::ConvertPicture(TwoColourPng(), "two.png", {});
    ASSERT_GT(gif.size(), 13u + 768 + 10 + 1);
    // Header and logical screen descriptor: GIF87a, 640 x 480, flags D7h, background 0, aspect 0.
    const std::vector<uint8_t> header = {'G', 'I', 'F', '8', '7', 'a', 0x80, 0x02, 0xE0, 0x01, 0xD7, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(gif.begin(), gif.begin() + 13), header);
    // The image descriptor right behind the 768-byte table: at 0, 0, 640 x 480, flags 00h; then code size 8.
    const std::vector<uint8_t> descriptor = {0x2C, 0, 0, 0, 0, 0x80, 0x02, 0xE0, 0x01, 0x00, 8};
    EXPECT_EQ(std::vector<uint8_t>(gif.begin() + 781, gif.begin() + 792), descriptor);
    EXPECT_EQ(gif.back(), 0x3B);

    const Decoded d = DecodeGif(gif);
    ASSERT_NE(d.gif, nullptr);
    EXPECT_EQ(d.gif->ImageCount, 1);
    EXPECT_EQ(d.gif->ExtensionBlockCount, 0);
    EXPECT_EQ(d.gif->SavedImages[0].ExtensionBlockCount, 0);
    EXPECT_EQ(d.gif->SColorMap->ColorCount, 256);
    EXPECT_EQ(d.gif->SavedImages[0].ImageDesc.ColorMap, nullptr);
    EXPECT_FALSE(d.gif->SavedImages[0].ImageDesc.Interlace);

    // 64 x 32 scales by 10 to 640 x 320 in rows 80 to 399.
    const auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(got[c] - want[c]) > 4) return false;
        }
        return true;
    };
    EXPECT_TRUE(near(d.Colour(100, 200), {255, 0, 0}));
    EXPECT_TRUE(near(d.Colour(540, 200), {0, 0, 255}));
    EXPECT_TRUE(near(d.Colour(320, 40), {0, 0, 0}));
    EXPECT_TRUE(near(d.Colour(320, 440), {0, 0, 0}));
    EXPECT_TRUE(near(d.Colour(100, 245), {255, 255, 255}));
    for (int i = 0; i < 640 * 480; ++i) ASSERT_NE(d.Pixels()[i], 255) << "the ticker's entry is used at " << i;
    // What the show makes of it: the whole picture, nothing to note.
    const pack::PictureReport report = pack::CheckShowGif(gif);
    EXPECT_TRUE(report.Showable()) << report.stop;
    EXPECT_TRUE(report.warnings.empty());
}

TEST(PictureConvert, LeavesEntry255ToTheTickerUnlessShared) {
    // 256 colours that differ in their top six bits, so all of them are worth keeping.
    const auto png = MakePng(256, 192, [](int x, int y, uint8_t* p) {
        const int k = (y / 12) * 16 + x / 16;
        p[0] = uint8_t((k % 16) * 16);
        p[1] = uint8_t((k / 16) * 16);
        p[2] = uint8_t(k % 2 ? 252 : 0);
    });
    for (bool share : {false, true}) {
        SCOPED_TRACE(share ? "shared" : "kept free");
        pack::PictureOptions options;
        options.share_255 = share;
        const Decoded d = DecodeGif(pack::ConvertPicture(png, "many.png", options));
        ASSERT_NE(d.gif, nullptr);
        int highest = 0;
        for (int i = 0; i < 640 * 480; ++i) highest = std::max<int>(highest, d.Pixels()[i]);
        EXPECT_EQ(highest == 255, share) << highest;
    }
}

TEST(PictureConvert, RefusesWhatIsNoPicture) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"a PNG cut short", [] {
             auto png = TwoColourPng();
             png.resize(60);
             return png;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            pack::ConvertPicture(c.bytes, "p.png", {});
            ADD_FAILURE() << "no error";
        } catch (const pack::PackError& e) {
            EXPECT_EQ(e.ExitCode(), pack::kExitBadInput);
            EXPECT_EQ(std::string(e.what()).substr(0, 7), "p.png: ") << e.what();
        }
    }
}

}  // namespace
