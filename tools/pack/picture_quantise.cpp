// picture_quantise.cpp -- the picture's colours reduced by libimagequant (built when CMake finds it)
#include "tools/pack/picture_convert.h"

#include <libimagequant.h>
#ifdef _OPENMP
#include <omp.h>
#endif

#include <algorithm>
#include <memory>
#include <vector>

#include "tools/pack/pack_error.h"

namespace pack {

bool QuantiserBuiltIn() { return true; }

IndexedPicture QuantisePicture(const RgbImage& screen, const PictureOptions& options) {
#ifdef _OPENMP
    // One thread: libimagequant's OpenMP loops sum each thread's share of the
    // colours apart, so the palette would hang on the number of cores; the
    // maker page has one thread, and makes the same file.
    omp_set_num_threads(1);
#endif
    IndexedPicture picture;
    const size_t count = static_cast<size_t>(screen.width) * screen.height;
    std::vector<uint8_t> rgba(count * 4);
    for (size_t i = 0; i < count; ++i) {
        std::copy_n(&screen.rgb[3 * i], 3, &rgba[4 * i]);
        rgba[4 * i + 3] = 255;
    }
    std::unique_ptr<liq_attr, void (*)(liq_attr*)> attr(liq_attr_create(), liq_attr_destroy);
    liq_set_max_colors(attr.get(), options.share_255 ? 256 : 255);
    liq_set_min_posterization(attr.get(), 2);  // the colour registers keep 6 bits of each component
    std::unique_ptr<liq_image, void (*)(liq_image*)> image(
        liq_image_create_rgba(attr.get(), rgba.data(), screen.width, screen.height, 0), liq_image_destroy);
    liq_result* raw_result = nullptr;
    if (!image || liq_image_quantize(image.get(), attr.get(), &raw_result) != LIQ_OK) {
        throw PackError(kExitBadInput, "the picture's colours cannot be reduced (libimagequant failed)");
    }
    std::unique_ptr<liq_result, void (*)(liq_result*)> result(raw_result, liq_result_destroy);
    liq_set_dithering_level(result.get(), options.dither ? 1.0f : 0.0f);
    picture.pixels.resize(count);
    if (liq_write_remapped_image(result.get(), image.get(), picture.pixels.data(), count) != LIQ_OK) {
        throw PackError(kExitBadInput, "the picture's colours cannot be reduced (libimagequant failed)");
    }
    const liq_palette* palette = liq_get_palette(result.get());
    picture.colours = static_cast<int>(palette->count);
    for (unsigned i = 0; i < palette->count && i < 256; ++i) {
        picture.palette[3 * i] = palette->entries[i].r;
        picture.palette[3 * i + 1] = palette->entries[i].g;
        picture.palette[3 * i + 2] = palette->entries[i].b;
    }
    return picture;
}

}  // namespace pack
