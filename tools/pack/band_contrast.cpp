// band_contrast.cpp -- how well the ticker's colours stand out from the picture under its band
#include "tools/pack/band_contrast.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace pack {
namespace {

// Measures how readable moving text colours are over a fixed rectangle of the picture. The
// rectangle's pixels are first counted per palette index, so each ink is compared once with each
// index in use and the count becomes that pair's weight. From the weighted pairs come a median and
// the share at 3:1 or more. Both colour sources pass through the same 6-bit scaling before their
// luminance is taken.
constexpr int kWidth = 640;
constexpr int kBandTop = 419, kBandBottom = 458;
constexpr int kTextLeft = 16, kTextRight = 622;
constexpr int kTickerColours = 255;

double Channel(uint8_t v) {
    const double c = v / 255.0;
    // The sRGB curve is linear near black: v = 10 (0.039) is divided, v = 11 (0.043) takes the
    // power.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Adding 31 rounds to the nearest: 32 gives 8191 / 63 = 130, and 63 gives exactly 255.
uint8_t SixToEight(uint8_t v) { return uint8_t(((v & 63) * 255 + 31) / 63); }

}  // namespace

double RelativeLuminance(uint8_t red, uint8_t green, uint8_t blue) {
    return 0.2126 * Channel(red) + 0.7152 * Channel(green) + 0.0722 * Channel(blue);
}

BandContrast MeasureBandContrast(std::span<const uint8_t> screen, std::span<const uint8_t, 768> palette,
                                 std::span<const uint8_t, 768> cycle) {
    // The band as counts per palette index; the DAC keeps 6 bits of the picture's colours.
    std::array<uint64_t, 256> count{};
    for (int y = kBandTop; y <= kBandBottom; ++y) {
        for (int x = kTextLeft; x <= kTextRight; ++x) {
            const size_t at = size_t(y) * kWidth + x;
            // Pixels beyond a short screen are skipped, not read.
            if (at < screen.size()) ++count[screen[at]];
        }
    }
    std::array<double, 256> band{};
    for (int i = 0; i < 256; ++i) {
        band[i] = RelativeLuminance(SixToEight(palette[3 * i] >> 2), SixToEight(palette[3 * i + 1] >> 2),
                                    SixToEight(palette[3 * i + 2] >> 2));
    }
    struct Pair {
        double ratio;
        uint64_t weight;
    };
    std::vector<Pair> pairs;
    uint64_t total = 0, at_3 = 0;
    for (int c = 0; c < kTickerColours; ++c) {
        const double ink = RelativeLuminance(SixToEight(cycle[3 * c]), SixToEight(cycle[3 * c + 1]), SixToEight(cycle[3 * c + 2]));
        for (int i = 0; i < 256; ++i) {
            if (!count[i]) continue;
            // Ordering by luminance keeps the ratio at 1 or more whichever side is lighter; black
            // with white gives 1.05 / 0.05 = 21.
            const double ratio = (std::max(ink, band[i]) + 0.05) / (std::min(ink, band[i]) + 0.05);
            pairs.push_back({ratio, count[i]});
            total += count[i];
            if (ratio >= 3.0) at_3 += count[i];
        }
    }
    BandContrast result;
    // With no pixel counted, the share below would divide by zero, so the zero defaults go back.
    if (!total) return result;
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.ratio < b.ratio; });
    uint64_t seen = 0;
    for (const Pair& p : pairs) {
        seen += p.weight;
        // The weighted lower median: weights 1, 1, 2 total 4, and the second pair reaches half.
        if (2 * seen >= total) {
            result.median = p.ratio;
            break;
        }
    }
    result.share_at_3 = double(at_3) / double(total);
    return result;
}

}  // namespace pack
