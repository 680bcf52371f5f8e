// picture_convert.h -- any picture to the GIF stream the show decodes
//
// PNG, JPEG, GIF (first frame) and the other forms stb_image reads are
// scaled to fit 640 x 480 with their aspect kept and black borders, shaded
// under the ticker band, reduced to at most 255 colours (256 with share_255),
// ordered darkest first, spread over the palette and written as GIF87a: a global
// table of 256 entries (flags D7h), one image at 0, 0 of 640 x 480, not
// interlaced, minimum code size 8, no extensions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pack {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr uint8_t kTickerColour = 255;  // the palette entry the ticker cycles
inline constexpr int kBandTop = 419;            // the ticker band's screen lines
inline constexpr int kBandBottom = 458;

// The largest picture read, and the largest file that can hold one: 16-bit
// RGBA stored uncompressed takes 8 bytes a pixel.
inline constexpr long long kMaxSourcePixels = 100'000'000;
inline constexpr size_t kMaxPictureFileBytes = size_t(kMaxSourcePixels) * 8;

// smooth: weighted by area (shrinking) or blended (growing); sharp: each
// pixel repeated by the largest whole factor that fits; auto: sharp for
// pictures up to 320 x 240, which always fit a whole factor of 2 or more.
enum class Scale { Auto, Sharp, Smooth };
// lightness: entries sorted darkest first, so that the fade-in, which lights
// them in index order, reveals the picture from dark to light.
enum class PaletteOrder { Lightness, AsIs };
// shade: the band darkened and softened so that every ticker colour reads.
enum class Band { Shade, Plain };

struct PictureOptions {
    bool dither = false;
    bool share_255 = false;   // let the picture use entry 255, which then changes with the ticker
    Scale scale = Scale::Auto;
    PaletteOrder palette_order = PaletteOrder::Lightness;
    Band band = Band::Shade;
};

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // row by row, 3 bytes a pixel
};

struct IndexedPicture {
    std::vector<uint8_t> pixels;          // 640 x 480 palette indices
    std::array<uint8_t, 768> palette{};   // 256 entries of 8-bit red, green, blue
    int colours = 0;                      // the quantiser's colours: entries 0 to colours - 1, until spread
};

// Throws PackError (kExitBadInput) when the bytes are no picture stb_image reads.
RgbImage LoadImageFile(std::span<const uint8_t> bytes, std::string_view source_name);

// Scaled into the middle of a black 640 x 480 image. A picture of that size is
// copied as it is. Throws PackError (kExitBadInput) for Scale::Sharp and a
// picture larger than the screen.
RgbImage FitToScreen(const RgbImage& image, Scale scale = Scale::Auto);

// Darkens and softens screen lines kBandTop to kBandBottom, fading in over
// the band's first and last lines; every other line stays as it is.
void ShadeTickerBand(RgbImage& screen);

// Throws PackError (kExitBadInput) when the quantiser fails or is not built in
// (picture_quantise.cpp or picture_quantise_none.cpp, as CMake finds libimagequant).
IndexedPicture QuantisePicture(const RgbImage& screen, const PictureOptions& options);
// False where the build has no libimagequant: then only --verbatim GIFs make a show.
bool QuantiserBuiltIn();

// Lightness in a perceptual space (OKLab's L, 0 to 1) of an 8-bit sRGB colour.
double PerceptualLightness(uint8_t red, uint8_t green, uint8_t blue);

// Entries 0 to colours - 1 sorted by PerceptualLightness, darkest first, and the pixels renumbered to match.
void SortPaletteByLightness(IndexedPicture& picture);

// The fade-in lights one entry per retrace, 0 to 255 in turn: a picture of
// few colours in the first entries is whole within half a second and then
// nothing moves. Spread evenly over entries 0 to 254 in their order (the
// first stays at 0, the last goes to 254), they light over the whole fade-in
// as a photograph's do. The entries between are black and used by no pixel.
// A picture of 255 or more colours is left as it is.
void SpreadPalette(IndexedPicture& picture);

std::vector<uint8_t> WriteShowGif(const IndexedPicture& picture);

// All the steps, as the options say.
std::vector<uint8_t> ConvertPicture(std::span<const uint8_t> bytes, std::string_view source_name,
                                    const PictureOptions& options);
// The steps after LoadImageFile: the maker page reads a picture once and converts it for each change of options.
std::vector<uint8_t> ConvertImage(const RgbImage& image, const PictureOptions& options);

}  // namespace pack
