// pack_bench.cpp -- host time of making a show's picture: scaling, colour reduction, GIF writing
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tools/pack/picture_convert.h"

namespace {

// A photo stand-in: smooth gradients with fine detail, so that the quantiser has work to do.
pack::RgbImage Photo(int width, int height) {
    pack::RgbImage image;
    image.width = width;
    image.height = height;
    // Three bytes per pixel and no padding between rows; size_t comes first so that the product is
    // not formed in int.
    image.rgb.resize(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &image.rgb[(size_t(y) * width + x) * 3];
            // x / width stays below 1, so the byte cannot wrap: at width 1920 the last column
            // gives 254.
            p[0] = uint8_t(255.0 * x / width);
            // The product of sine and cosine lies within -1 to 1, which keeps the value between 1
            // and 255.
            p[1] = uint8_t(128 + 127 * std::sin(x * 0.05) * std::cos(y * 0.03));
            p[2] = uint8_t(255.0 * y / height);
        }
    }
    return image;
}

// The photo is made before the loop and so is not timed. Items are source pixels, so that the
// rates of the two sizes can be compared.
void BM_FitToScreen(benchmark::State& state) {
    const pack::RgbImage photo = Photo(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(pack::FitToScreen(photo));
    state.SetItemsProcessed(state.iterations() * photo.width * photo.height);
}
BENCHMARK(BM_FitToScreen)->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond);

void BM_QuantiseAndWrite(benchmark::State& state) {
    if (!pack::QuantiserBuiltIn()) {
        state.SkipWithError("velmora-pack was built without libimagequant");
        return;
    }
    // Scaled once ahead of the loop: the time covers quantising and GIF writing together, but not
    // FitToScreen.
    const pack::RgbImage screen = pack::FitToScreen(Photo(1920, 1080));
    pack::PictureOptions options;
    options.dither = state.range(0) != 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto gif = pack::WriteShowGif(pack::QuantisePicture(screen, options));
        bytes = gif.size();
        benchmark::DoNotOptimize(gif.data());
    }
    state.counters["gif_bytes"] = double(bytes);
}
// 0 runs without dithering, 1 with it; gif_bytes shows what that does to the size.
BENCHMARK(BM_QuantiseAndWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
