// picture_convert.cpp -- any picture to the GIF stream the show decodes
#include "tools/pack/picture_convert.h"

#include <gif_lib.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "tools/pack/pack_error.h"

namespace pack {
namespace {

// sRGB <-> linear light, so that scaling averages light, not code values.
float ToLinear(uint8_t v) {
    // The curve is straight near black and a power above it: 10 is 0.039 of full scale and takes
    // the straight part, giving about 0.003.
    const float c = v / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The inverse of ToLinear. The clamp catches weighted sums that rounding pushes slightly past 1.
// Half the light, 0.5, comes out as 188, not 128, which is why averages are taken before this
// call.
uint8_t FromLinear(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    const float s = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return static_cast<uint8_t>(std::lround(s * 255.0f));
}

// One source sample's share in an output sample; the shares of one output add up to 1, apart from
// rounding, so scaling keeps the brightness.
struct Tap {
    int source;
    float weight;
};

// For each of `to` output samples, the source samples and their weights:
// the covered area when shrinking, a linear blend of the two nearest when growing.
std::vector<std::vector<Tap>> AxisTaps(int from, int to) {
    std::vector<std::vector<Tap>> taps(to);
    const double scale = static_cast<double>(from) / to;
    for (int o = 0; o < to; ++o) {
        if (scale > 1.0) {
            // From 5 samples to 2 the scale is 2.5: output 0 covers 0 to 2.5 and takes samples 0
            // and 1 at 0.4 each and sample 2 at 0.2; output 1 takes the other half of sample 2.
            // The s < from test keeps a rounded-up hi from reaching past the last sample.
            const double lo = o * scale, hi = (o + 1) * scale;
            for (int s = static_cast<int>(lo); s < from && s < hi; ++s) {
                const double w = std::min<double>(hi, s + 1) - std::max<double>(lo, s);
                if (w > 0) taps[o].push_back({s, static_cast<float>(w / scale)});
            }
        } else {
            // Sample centres are lined up, not left edges. From 2 samples to 4, output 1 lies at
            // 0.25 and blends 0.75 of sample 0 with 0.25 of sample 1, while output 0 would lie at
            // -0.25 and is clamped to 0.
            const double centre = std::clamp((o + 0.5) * scale - 0.5, 0.0, from - 1.0);
            const int s0 = static_cast<int>(centre);
            const int s1 = std::min(s0 + 1, from - 1);
            const float f = static_cast<float>(centre - s0);
            taps[o].push_back({s0, 1.0f - f});
            if (s1 != s0) taps[o].push_back({s1, f});
        }
    }
    return taps;
}

}  // namespace

RgbImage LoadImageFile(std::span<const uint8_t> bytes, std::string_view source_name) {
    const std::string name(source_name);
    int w = 0, h = 0, channels = 0;
    // stb_image takes the length as an int, so a larger size must be turned away before the casts
    // below.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) {
        throw PackError(kExitBadInput, name + ": not a picture (empty or too large a file)");
    }
    // Reads the dimensions without decoding the pixels, so that the size limits below apply before
    // memory is taken for them.
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels)) {
        throw PackError(kExitBadInput, name + ": not a picture that can be read (" + stbi_failure_reason() + ")");
    }
    // stb_image reads a GIF of 0 x 0 as one black pixel, where a PNG of 0 x 0 fails.
    if (w <= 0 || h <= 0) {
        throw PackError(kExitBadInput, name + ": the picture is " + std::to_string(w) + " x " + std::to_string(h) +
                                           " pixels: there is nothing to show");
    }
    // Multiplied as long long: 50000 x 50000 is 2.5 thousand million, more than an int holds.
    if (static_cast<long long>(w) * h > kMaxSourcePixels) {
        throw PackError(kExitBadInput, name + ": " + std::to_string(w) + " x " + std::to_string(h) +
                                           " is too large; at most 100 million pixels");
    }
    // Asking for 4 channels gives RGBA whatever the file holds, so the loop below needs one layout
    // only. The pointer frees the pixels on each way out, a throw included.
    std::unique_ptr<stbi_uc, void (*)(void*)> rgba(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4), stbi_image_free);
    if (!rgba) throw PackError(kExitBadInput, name + ": cannot decode the picture (" + stbi_failure_reason() + ")");

    RgbImage image;
    image.width = w;
    image.height = h;
    image.rgb.resize(static_cast<size_t>(w) * h * 3);
    const size_t count = static_cast<size_t>(w) * h;
    // Opaque pixels keep their exact bytes. Others are dimmed in linear light: white at alpha 128
    // keeps about half its light and becomes 188.
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = rgba.get() + 4 * i;
        for (int c = 0; c < 3; ++c) {
            // Transparent parts show the black behind the picture.
            image.rgb[3 * i + c] = p[3] == 255 ? p[c] : FromLinear(ToLinear(p[c]) * (p[3] / 255.0f));
        }
    }
    return image;
}

RgbImage FitToScreen(const RgbImage& image, Scale scale) {
    RgbImage screen;
    screen.width = kScreenWidth;
    screen.height = kScreenHeight;
    screen.rgb.assign(static_cast<size_t>(kScreenWidth) * kScreenHeight * 3, 0);
    // Must precede the divisions by width and height below; an empty image gives a black screen.
    if (image.width <= 0 || image.height <= 0) return screen;
    if (image.width == kScreenWidth && image.height == kScreenHeight) return image;

    // Integer division rounds down: 200 x 150 gives 3, 400 x 300 gives 1, and a picture larger
    // than the screen in either direction gives 0.
    const int whole = std::min(kScreenWidth / image.width, kScreenHeight / image.height);
    if (scale == Scale::Sharp && whole < 1) {
        throw PackError(kExitBadInput, std::to_string(image.width) + " x " + std::to_string(image.height) +
                                           " is larger than 640 x 480, so it cannot be scaled sharp "
                                           "(by repeating pixels); use --scale=smooth or auto");
    }
    // Auto leaves a factor of 1 to the smooth path, which can fill the screen: 400 x 300 is
    // blended up to 640 x 480. Sharp accepts 1 and centres the picture at its own size.
    if (scale == Scale::Sharp || (scale == Scale::Auto && whole >= 2)) {
        // 200 x 150 at factor 3 is 600 x 450, leaving borders of 20 columns and 15 lines on each
        // side.
        const int left = (kScreenWidth - image.width * whole) / 2;
        const int top = (kScreenHeight - image.height * whole) / 2;
        for (int y = 0; y < image.height * whole; ++y) {
            const uint8_t* row = &image.rgb[static_cast<size_t>(y / whole) * image.width * 3];
            uint8_t* out = &screen.rgb[(static_cast<size_t>(top + y) * kScreenWidth + left) * 3];
            for (int x = 0; x < image.width * whole; ++x) std::copy_n(row + 3 * (x / whole), 3, out + 3 * x);
        }
        return screen;
    }

    // The smaller ratio makes both sides fit: 1000 x 500 gives 0.64 and 0.96, so the result is 640
    // x 320 with 80 black lines above and below.
    const double fit = std::min(static_cast<double>(kScreenWidth) / image.width,
                                static_cast<double>(kScreenHeight) / image.height);
    // The lower bound matters for extreme shapes: 10000 x 1 scales to a height of 0.064, which
    // rounds to 0 and would leave nothing to draw.
    const int w = std::clamp(static_cast<int>(std::lround(image.width * fit)), 1, kScreenWidth);
    const int h = std::clamp(static_cast<int>(std::lround(image.height * fit)), 1, kScreenHeight);
    const int left = (kScreenWidth - w) / 2;
    const int top = (kScreenHeight - h) / 2;

    // Saves a pow call for each component of each tap.
    float linear[256];
    for (int v = 0; v < 256; ++v) linear[v] = ToLinear(static_cast<uint8_t>(v));

    // Columns first, into w x image.height, then rows.
    const auto across = AxisTaps(image.width, w);
    // Starts at zero, which the += below relies on. It stays in floating-point linear light, so
    // the only rounding to bytes is the one after the second pass.
    std::vector<float> narrow(static_cast<size_t>(w) * image.height * 3);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = &image.rgb[static_cast<size_t>(y) * image.width * 3];
        float* out = &narrow[static_cast<size_t>(y) * w * 3];
        for (int x = 0; x < w; ++x) {
            for (const Tap& t : across[x]) {
                for (int c = 0; c < 3; ++c) out[3 * x + c] += t.weight * linear[row[3 * t.source + c]];
            }
        }
    }
    const auto down = AxisTaps(image.height, h);
    std::vector<float> sum(static_cast<size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        // The row buffer is reused, so the previous line's light must be cleared first.
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (const Tap& t : down[y]) {
            const float* in = &narrow[static_cast<size_t>(t.source) * w * 3];
            for (int i = 0; i < w * 3; ++i) sum[i] += t.weight * in[i];
        }
        uint8_t* out = &screen.rgb[(static_cast<size_t>(top + y) * kScreenWidth + left) * 3];
        for (int i = 0; i < w * 3; ++i) out[i] = FromLinear(sum[i]);
    }
    return screen;
}

// Works in two passes: averages along each line go into a separate buffer, then averages down the
// columns are darkened and mixed into the band. Lines already written therefore never feed into
// the blur of the lines below them.
void ShadeTickerBand(RgbImage& screen) {
    // Light kept in the middle of the band (linear light), and the box blur's reach.
    constexpr float kKeep = 0.12f;
    constexpr int kReach = 3;
    constexpr int kFadeLines = 3;
    const int w = screen.width;
    const auto at = [&](int x, int y) { return &screen.rgb[(static_cast<size_t>(y) * w + x) * 3]; };
    float linear[256];
    for (int v = 0; v < 256; ++v) linear[v] = ToLinear(static_cast<uint8_t>(v));

    // The blur reads the picture as it was, above and below the band as well.
    const int first = std::max(0, kBandTop - kReach), last = std::min(screen.height - 1, kBandBottom + kReach);
    std::vector<float> across(static_cast<size_t>(last - first + 1) * w * 3);
    for (int y = first; y <= last; ++y) {
        for (int x = 0; x < w; ++x) {
            float sum[3] = {0, 0, 0};
            int n = 0;
            // The window is 7 pixels wide, but is cut at the screen's edges, and n counts what is
            // left: 4 at x = 0. Dividing by n keeps the edges from darkening.
            for (int k = std::max(0, x - kReach); k <= std::min(w - 1, x + kReach); ++k, ++n) {
                for (int c = 0; c < 3; ++c) sum[c] += linear[at(k, y)[c]];
            }
            for (int c = 0; c < 3; ++c) across[(static_cast<size_t>(y - first) * w + x) * 3 + c] = sum[c] / n;
        }
    }
    for (int y = kBandTop; y <= std::min(kBandBottom, screen.height - 1); ++y) {
        const int inside = std::min(y - kBandTop, kBandBottom - y);   // 0 on the band's first and last line
        // The band's outermost lines get 0.25, the next 0.5 and 0.75, and from the fourth line
        // inward the full effect.
        const float strength = std::min(1.0f, (inside + 1.0f) / (kFadeLines + 1.0f));
        const int y0 = std::max(first, y - kReach), y1 = std::min(last, y + kReach);
        for (int x = 0; x < w; ++x) {
            uint8_t* p = at(x, y);
            for (int c = 0; c < 3; ++c) {
                float sum = 0;
                for (int k = y0; k <= y1; ++k) sum += across[(static_cast<size_t>(k - first) * w + x) * 3 + c];
                // An all-white area has 0.12 of its light left where strength is 1, which is
                // stored as 97. On the band's first line, at strength 0.25, it keeps 0.78.
                const float soft = sum / (y1 - y0 + 1) * kKeep;
                p[c] = FromLinear(linear[p[c]] + (soft - linear[p[c]]) * strength);
            }
        }
    }
}

double PerceptualLightness(uint8_t red, uint8_t green, uint8_t blue) {
    const double r = ToLinear(red), g = ToLinear(green), b = ToLinear(blue);
    // OKLab's cone responses and L (Björn Ottosson, 2020).
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    // In each of the three rows the weights add up to 1, so a grey has three equal responses and
    // its lightness is the cube root of its linear light. OKLab's two colour axes are not needed
    // to sort by lightness.
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
}

// Every pixel must index an entry below colours; a higher index has no new number and would become
// 0.
void SortPaletteByLightness(IndexedPicture& picture) {
    const int n = std::clamp(picture.colours, 0, 256);
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    const auto lightness = [&](int i) {
        return PerceptualLightness(picture.palette[3 * i], picture.palette[3 * i + 1], picture.palette[3 * i + 2]);
    };
    // Stable, so that colours of equal lightness keep the quantiser's order and the result does
    // not hang on the library's sort.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lightness(a) < lightness(b); });
    std::array<uint8_t, 256> renumber{};
    std::array<uint8_t, 768> palette = picture.palette;
    for (int to = 0; to < n; ++to) {
        // order lists old entries by new place, and renumber is its inverse. Lightnesses 0.9, 0.1,
        // 0.5 give the order 1, 2, 0, so old entry 0 becomes 2, 1 becomes 0 and 2 becomes 1.
        renumber[order[to]] = static_cast<uint8_t>(to);
        std::copy_n(&picture.palette[3 * order[to]], 3, &palette[3 * to]);
    }
    picture.palette = palette;
    for (uint8_t& p : picture.pixels) p = renumber[p];
}

void SpreadPalette(IndexedPicture& picture) {
    constexpr int kLastEntry = kTickerColour - 1;
    const int n = picture.colours;
    // One colour would divide by zero below. The count in colours is not updated afterwards, so
    // this must run once only, and after the sort, which expects the entries packed from 0.
    if (n < 2 || n > kLastEntry) return;
    std::array<uint8_t, 256> renumber{};
    std::array<uint8_t, 768> palette{};
    // Rounded to the nearest entry: four colours go to 0, 85, 169 and 254.
    for (int k = 0; k < n; ++k) {
        // Steps of at least one entry: the order stays, no two colours meet.
        const int to = (k * kLastEntry + (n - 1) / 2) / (n - 1);
        renumber[k] = static_cast<uint8_t>(to);
        std::copy_n(&picture.palette[3 * k], 3, &palette[3 * to]);
    }
    picture.palette = palette;
    for (uint8_t& p : picture.pixels) p = renumber[p];
}

std::vector<uint8_t> WriteShowGif(const IndexedPicture& picture) {
    // The row copies below rely on this size; they check no bounds themselves.
    if (picture.pixels.size() != static_cast<size_t>(kScreenWidth) * kScreenHeight) {
        throw PackError(kExitBadInput, "the picture is not 640 x 480 pixels");
    }
    std::vector<uint8_t> out;
    // Captures nothing, so that it converts to the plain function pointer giflib wants; the output
    // vector travels in UserData instead. Returning the full length reports success.
    const auto write = [](GifFileType* gif, const GifByteType* data, int length) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(gif->UserData);
        bytes->insert(bytes->end(), data, data + length);
        return length;
    };
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write, &error);
    if (!gif) throw PackError(kExitBadInput, std::string("cannot start the GIF writer: ") + GifErrorString(error));
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i] = {picture.palette[3 * i], picture.palette[3 * i + 1], picture.palette[3 * i + 2]};
    }
    ColorMapObject* map = GifMakeMapObject(256, colours);
    // Has to come before the screen descriptor, because giflib writes the version stamp along with
    // it. False selects GIF87a.
    EGifSetGifVersion(gif, false);
    // Colour resolution 6 (the colour registers' bits) gives the flags D7h.
    bool good = map && EGifPutScreenDesc(gif, kScreenWidth, kScreenHeight, 6, 0, map) == GIF_OK &&
                EGifPutImageDesc(gif, 0, 0, kScreenWidth, kScreenHeight, false, nullptr) == GIF_OK;
    // EGifPutLine takes a pointer to writable pixels, while the picture is const, so each line
    // goes through this copy.
    std::vector<GifPixelType> row(kScreenWidth);
    for (int y = 0; good && y < kScreenHeight; ++y) {
        std::copy_n(&picture.pixels[static_cast<size_t>(y) * kScreenWidth], kScreenWidth, row.begin());
        good = EGifPutLine(gif, row.data(), kScreenWidth) == GIF_OK;
    }
    // giflib keeps its own copy of the colour table, and accepts a null map here, so this serves
    // the failed paths too.
    GifFreeMapObject(map);
    // Read before closing, which frees gif. The close runs after a failure as well, to release the
    // writer, and on success it adds the trailer.
    const int last_error = gif->Error;
    if (EGifCloseFile(gif, &error) != GIF_OK) good = false;
    if (!good) {
        throw PackError(kExitBadInput, std::string("cannot write the GIF: ") + GifErrorString(last_error ? last_error : error));
    }
    return out;
}

std::vector<uint8_t> ConvertPicture(std::span<const uint8_t> bytes, std::string_view source_name,
                                    const PictureOptions& options) {
    return ConvertImage(LoadImageFile(bytes, source_name), options);
}

std::vector<uint8_t> ConvertImage(const RgbImage& image, const PictureOptions& options) {
    // The order matters: shading and WriteShowGif need the 640 x 480 screen, shading before
    // quantising lets the palette hold the darkened colours, and sorting needs the entries still
    // packed, before they are spread.
    RgbImage screen = FitToScreen(image, options.scale);
    if (options.band == Band::Shade) ShadeTickerBand(screen);
    IndexedPicture picture = QuantisePicture(screen, options);
    if (options.palette_order == PaletteOrder::Lightness) SortPaletteByLightness(picture);
    SpreadPalette(picture);
    return WriteShowGif(picture);
}

}  // namespace pack
