// pack_picture_test.cpp -- pictures of any size to the show's GIF, and what the show makes of a GIF
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "giflib_read.h"
#include "pack_fixture.h"
#include "tools/examples/example_pictures.h"
#include "tools/pack/band_contrast.h"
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
    giflib_read::Gif gif;
    const uint8_t* Pixels() const { return gif->SavedImages[0].RasterBits; }
    std::array<int, 3> Colour(int x, int y) const {
        const GifColorType c = gif->SColorMap->Colors[Pixels()[y * 640 + x]];
        return {c.Red, c.Green, c.Blue};
    }
};

Decoded DecodeGif(const std::vector<uint8_t>& bytes) {
    Decoded d{giflib_read::Slurp(bytes)};
    EXPECT_NE(d.gif, nullptr);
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
    if (!pack::QuantiserBuiltIn()) GTEST_SKIP() << pack_test::kWithoutQuantiser;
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
    if (!pack::QuantiserBuiltIn()) GTEST_SKIP() << pack_test::kWithoutQuantiser;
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

pack::RgbImage FromExample(const examples::Picture& p) { return {p.width, p.height, p.rgb}; }

// Any picture with grain: every pixel differs from its neighbours.
pack::RgbImage Grainy(int width, int height) {
    pack::RgbImage image = Solid(width, height, 0);
    for (size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = uint8_t((i * 2654435761u) >> 24);
    return image;
}

TEST(PictureConvert, SharpScalingRepeatsEachPixel) {
    const pack::RgbImage sprite = FromExample(examples::Sprite());
    const pack::RgbImage screen = pack::FitToScreen(sprite, pack::Scale::Sharp);
    // 16 x 16 by 30 is 480 x 480, 80 columns of border left and right.
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const uint8_t* got = &screen.rgb[(size_t(y) * 640 + x) * 3];
            const bool inside = x >= 80 && x < 560;
            const uint8_t* want = &sprite.rgb[(size_t(y / 30) * 16 + (x - 80) / 30) * 3];
            for (int c = 0; c < 3; ++c) ASSERT_EQ(got[c], inside ? want[c] : 0) << x << "," << y;
        }
    }
    EXPECT_EQ(pack::FitToScreen(sprite, pack::Scale::Auto).rgb, screen.rgb);

    const struct {
        const char* name;
        int width, height;
        pack::Scale scale;
        Rect lit;
    } cases[] = {
        {"sharp keeps whole factors: 300 x 200 by 2", 300, 200, pack::Scale::Sharp, {20, 40, 600, 400}},
        {"smooth fills the screen: 300 x 200 by 2.13", 300, 200, pack::Scale::Smooth, {0, 26, 640, 427}},
        {"auto is sharp up to 320 x 240", 320, 240, pack::Scale::Auto, {0, 0, 640, 480}},
        {"auto is smooth above: 321 x 241 by 1.99", 321, 241, pack::Scale::Auto, {0, 0, 639, 480}},
        {"sharp at factor 1 only centres", 500, 400, pack::Scale::Sharp, {70, 40, 500, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LitArea(pack::FitToScreen(Solid(c.width, c.height, 200), c.scale)), c.lit);
    }
    // Smoothing blends neighbours, which repetition never does.
    const pack::RgbImage grainy = Grainy(100, 75);
    const pack::RgbImage smooth = pack::FitToScreen(grainy, pack::Scale::Smooth);
    const pack::RgbImage sharp = pack::FitToScreen(grainy, pack::Scale::Auto);
    EXPECT_NE(smooth.rgb[(size_t(101) * 640 + 101) * 3], smooth.rgb[(size_t(101) * 640 + 102) * 3]);
    EXPECT_EQ(sharp.rgb[(size_t(21) * 640 + 21) * 3], sharp.rgb[(size_t(21) * 640 + 22) * 3]);   // 6 x 6 blocks from 20, 15
    try {
        pack::FitToScreen(Solid(641, 100, 9), pack::Scale::Sharp);
        ADD_FAILURE() << "a picture wider than the screen was scaled sharp";
    } catch (const pack::PackError& e) {
        EXPECT_EQ(e.ExitCode(), pack::kExitBadInput);
        EXPECT_EQ(std::string(e.what()), "641 x 100 is larger than 640 x 480, so it cannot be scaled sharp (by repeating "
                                         "pixels); use --scale=smooth or auto");
    }
}

TEST(PictureConvert, ShadesTheTickerBandAndNothingElse) {
    const pack::RgbImage before = Grainy(640, 480);
    pack::RgbImage after = before;
    pack::ShadeTickerBand(after);
    double light_before = 0, light_after = 0;
    for (int y = 0; y < 480; ++y) {
        const size_t row = size_t(y) * 640 * 3;
        const bool band = y >= 419 && y <= 458;
        if (!band) {
            ASSERT_TRUE(std::equal(before.rgb.begin() + row, before.rgb.begin() + row + 640 * 3, after.rgb.begin() + row))
                << "line " << y << " changed";
            continue;
        }
        for (size_t i = row; i < row + 640 * 3; ++i) {
            ASSERT_LE(after.rgb[i], std::max<uint8_t>(before.rgb[i], 200)) << "line " << y;   // never a lighter band
            light_before += before.rgb[i];
            light_after += after.rgb[i];
        }
    }
    EXPECT_LT(light_after, light_before / 2);
    // Black bars stay black under the band, like the picture they continue.
    pack::RgbImage black = Solid(640, 480, 0);
    pack::ShadeTickerBand(black);
    EXPECT_EQ(black.rgb, Solid(640, 480, 0).rgb);
}

// The screen as the show gets it: indices and the global table.
struct Screen {
    std::vector<uint8_t> pixels;
    std::array<uint8_t, 768> palette{};
};

Screen ScreenOf(const std::vector<uint8_t>& gif) {
    const Decoded d = DecodeGif(gif);
    Screen s;
    if (!d.gif) return s;
    s.pixels.assign(d.Pixels(), d.Pixels() + 640 * 480);
    for (int i = 0; i < 256; ++i) {
        const GifColorType c = d.gif->SColorMap->Colors[i];
        s.palette[3 * i] = c.Red, s.palette[3 * i + 1] = c.Green, s.palette[3 * i + 2] = c.Blue;
    }
    return s;
}

std::vector<uint8_t> ExamplePng(const examples::Picture& p) {
    return MakePng(p.width, p.height, [&](int x, int y, uint8_t* out) { std::copy_n(&p.rgb[(size_t(y) * p.width + x) * 3], 3, out); });
}

TEST(PictureConvert, EveryTickerColourReadsOnTheShadedBand) {
    if (!pack::QuantiserBuiltIn()) GTEST_SKIP() << pack_test::kWithoutQuantiser;
    // Measured on the example pictures: plain 47 to 50 % of the pairs of a
    // ticker colour and a band pixel reach 3:1, shaded 69 to 74 % (black
    // itself gives 79 %: the darkest blues of the wheel never reach 3:1).
    const std::vector<uint8_t> cycle = pack::ParseColourText(pack_test::ReadText(pack_test::StoredData("colours.txt")), "c");
    for (const auto& example : examples::AllPictures()) {
        SCOPED_TRACE(example.name);
        const std::vector<uint8_t> png = ExamplePng(example);
        pack::PictureOptions options;
        const Screen shaded = ScreenOf(pack::ConvertPicture(png, "p.png", options));
        options.band = pack::Band::Plain;
        const Screen plain = ScreenOf(pack::ConvertPicture(png, "p.png", options));
        const auto measure = [&](const Screen& s) {
            return pack::MeasureBandContrast(s.pixels, s.palette, std::span<const uint8_t, 768>(cycle.data(), 768));
        };
        EXPECT_GE(measure(shaded).share_at_3, 0.65);
        EXPECT_GE(measure(shaded).median, 4.0);
        EXPECT_LT(measure(plain).share_at_3, 0.55);
    }
}

TEST(PictureConvert, NumbersTheColoursDarkestFirst) {
    if (!pack::QuantiserBuiltIn()) GTEST_SKIP() << pack_test::kWithoutQuantiser;
    const std::vector<uint8_t> png = ExamplePng(examples::FlowerOnBokeh());
    pack::PictureOptions options;
    const Screen sorted = ScreenOf(pack::ConvertPicture(png, "p.png", options));
    options.palette_order = pack::PaletteOrder::AsIs;
    const std::vector<uint8_t> as_is = pack::ConvertPicture(png, "p.png", options);

    std::array<bool, 256> used{};
    for (uint8_t p : sorted.pixels) used[p] = true;
    double last = -1;
    for (int i = 0; i < 256; ++i) {
        if (!used[i]) continue;
        const double l = pack::PerceptualLightness(sorted.palette[3 * i], sorted.palette[3 * i + 1], sorted.palette[3 * i + 2]);
        ASSERT_GE(l, last) << "entry " << i;
        last = l;
    }
    // as-is is the quantiser's own order; both show the same colours at every pixel.
    pack::RgbImage screen = pack::FitToScreen(pack::LoadImageFile(png, "p.png"));
    pack::ShadeTickerBand(screen);
    EXPECT_EQ(as_is, pack::WriteShowGif(pack::QuantisePicture(screen, options)));
    const Screen unsorted = ScreenOf(as_is);
    bool moved = false;
    for (int i = 0; i < 640 * 480; ++i) {
        moved |= unsorted.pixels[i] != sorted.pixels[i];
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(unsorted.palette[3 * unsorted.pixels[i] + c], sorted.palette[3 * sorted.pixels[i] + c]) << i;
        }
    }
    EXPECT_TRUE(moved) << "the quantiser's order was already darkest first";
    // Lightness as a person sees it: green is lighter than red, red than blue.
    EXPECT_GT(pack::PerceptualLightness(0, 255, 0), pack::PerceptualLightness(255, 0, 0));
    EXPECT_GT(pack::PerceptualLightness(255, 0, 0), pack::PerceptualLightness(0, 0, 255));
    EXPECT_NEAR(pack::PerceptualLightness(255, 255, 255), 1.0, 1e-3);
    EXPECT_NEAR(pack::PerceptualLightness(0, 0, 0), 0.0, 1e-9);
}

// The fade-in lights one entry per retrace: spread evenly from 0 to 254, a
// picture's colours light over the whole of it, in their order.
TEST(PictureConvert, SpreadsFewColoursOverThePaletteInTheirOrder) {
    const struct {
        int colours;
        int last;   // the entry the last colour goes to
    } cases[] = {{1, 0}, {2, 254}, {3, 254}, {16, 254}, {200, 254}, {254, 254}, {255, 254}, {256, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colours);
        pack::IndexedPicture picture;
        picture.colours = c.colours;
        picture.pixels.resize(640 * 480);
        for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = uint8_t(i % size_t(c.colours));
        for (int k = 0; k < c.colours; ++k) picture.palette[3 * k] = uint8_t(k), picture.palette[3 * k + 2] = 1;
        const pack::IndexedPicture before = picture;
        pack::SpreadPalette(picture);
        // Every pixel keeps its colour.
        for (size_t i = 0; i < picture.pixels.size(); ++i) {
            for (int ch = 0; ch < 3; ++ch) {
                ASSERT_EQ(picture.palette[3 * picture.pixels[i] + ch], before.palette[3 * before.pixels[i] + ch]) << i;
            }
        }
        // Colour k goes to the entry nearest k x 254 / (n - 1): in order, first at 0, evenly apart.
        std::vector<int> entry_of(size_t(c.colours), -1);
        for (size_t i = 0; i < size_t(c.colours); ++i) entry_of[before.pixels[i]] = picture.pixels[i];
        EXPECT_EQ(entry_of.front(), 0);
        EXPECT_EQ(entry_of.back(), c.last);
        const double step = c.colours > 1 ? double(c.last) / (c.colours - 1) : 0;
        for (int k = 0; k < c.colours; ++k) {
            EXPECT_LE(std::abs(entry_of[size_t(k)] - k * step), 0.5) << k;
            if (k > 0) {
                EXPECT_GT(entry_of[size_t(k)], entry_of[size_t(k) - 1]) << k;
            }
        }
        // The entries between are black.
        std::array<bool, 256> used{};
        for (int e : entry_of) used[size_t(e)] = true;
        for (int e = 0; e < 256; ++e) {
            if (!used[size_t(e)]) {
                EXPECT_EQ(picture.palette[3 * e] | picture.palette[3 * e + 2], 0) << e;
            }
        }
    }
}

}  // namespace
