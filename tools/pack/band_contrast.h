// band_contrast.h -- how well the ticker's colours stand out from the picture under its band
//
// Contrast is WCAG's ratio of relative luminances, (L1 + 0.05) / (L2 + 0.05),
// taken for every pair of a ticker colour (cycle table entries 0 to 254, the
// ones the ticker shows) and a picture pixel the text can cover: screen lines
// 419 to 458, columns 16 to 622 (the band's edges always show the picture).
#pragma once

#include <cstdint>
#include <span>

namespace pack {

struct BandContrast {
    double median = 0;         // of the ratios over all pairs
    double share_at_3 = 0;     // of the pairs at 3:1 or more (WCAG's floor for large text), 0 to 1
};

// screen: 640 x 480 palette indices; palette: 256 entries of 8-bit red, green,
// blue; cycle: the stored cycle table, 256 entries of 6-bit values.
BandContrast MeasureBandContrast(std::span<const uint8_t> screen, std::span<const uint8_t, 768> palette,
                                 std::span<const uint8_t, 768> cycle);

// The relative luminance (0 to 1) of an 8-bit sRGB colour.
double RelativeLuminance(uint8_t red, uint8_t green, uint8_t blue);

}  // namespace pack
