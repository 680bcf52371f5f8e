// picture_bench.cpp -- decoding a 640 x 480 GIF: velmora's decoder against giflib and stb_image
//
// velmora decodes as the show does: the machine powered on, mode 101h set,
// LoadPicture reading the file through the virtual PC's DOS and drawing
// through PutPixel's bank switching into display memory, the keyboard polled
// once per code. giflib (DGifSlurp) and stb_image decode the same files from
// the host file system into memory. Four pictures, made here but the first:
// the stored picture (5.6 pixels per code), a photo-like one (1.9), one of
// larger flat areas (7.2) and a frame of long runs (117). Each
// row reports ns_per_px and x_giflib: the time relative to giflib's for the
// same file in the same run.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "display/bank.h"
#include "display/vesa.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "picture/lzw_decoder.h"
#include "picture/picture.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A GIF of 8 bits per pixel through giflib's encoder.
std::vector<uint8_t> EncodeGif(int width, int height, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out;
    auto write = [](GifFileType* gif, const GifByteType* bytes, int count) {
        auto* sink = static_cast<std::vector<uint8_t>*>(gif->UserData);
        sink->insert(sink->end(), bytes, bytes + count);
        return count;
    };
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write, &error);
    EGifSetGifVersion(gif, false);
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    for (int i = 0; i < 256; ++i) map->Colors[i] = GifColorType{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
    bool ok = EGifPutScreenDesc(gif, width, height, 6, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < height; ++y) {
        ok = EGifPutLine(gif, const_cast<GifPixelType*>(&pixels[size_t(y) * width]), width) == GIF_OK;
    }
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok) throw std::runtime_error("making a GIF failed");
    return out;
}

struct Picture {
    const char* name;
    int width;
    int height;
    std::vector<uint8_t> gif;
};

uint32_t Grain(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// A photograph's statistics, roughly: smooth shapes with a little grain over
// 256 colours, so that most codes stand for strings of one to three pixels.
Picture PhotoLike() {
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double f = 120 + 50 * std::sin(x / 47.0 + std::sin(y / 31.0)) + 40 * std::cos(y / 29.0 - x / 83.0) +
                             18 * std::sin((x + y) / 13.0);
            const double grain = double(Grain(seed)) / double(1 << 24);
            pixels[size_t(y) * kWidth + x] = uint8_t(std::clamp(f + 2.0 * grain, 0.0, 255.0));
        }
    }
    return {"photo.gif", kWidth, kHeight, EncodeGif(kWidth, kHeight, pixels)};
}

// A drawing: the same shapes in 24 flat bands of colour with ragged edges,
// so that strings run on through each area.
Picture FlatAreas() {
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight);
    uint32_t seed = 777;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double f = 120 + 50 * std::sin(x / 97.0 + std::sin(y / 61.0)) + 40 * std::cos(y / 59.0 - x / 143.0);
            const double edge = (Grain(seed) % 2 == 0) ? 6.0 : 0.0;
            pixels[size_t(y) * kWidth + x] = uint8_t(10 * int((std::clamp(f + edge, 0.0, 239.0)) / 10));
        }
    }
    return {"flat.gif", kWidth, kHeight, EncodeGif(kWidth, kHeight, pixels)};
}

// A frame of mostly one colour, 472 x 298: a few boxes and a line of text
// like marks over a plain background.
Picture LongRuns() {
    constexpr int kRunWidth = 472, kRunHeight = 298;
    std::vector<uint8_t> pixels(size_t(kRunWidth) * kRunHeight, 17);
    uint32_t seed = 4242;
    for (int box = 0; box < 6; ++box) {
        const int left = int(Grain(seed) % 400), top = int(Grain(seed) % 250);
        const int width = 20 + int(Grain(seed) % 50), height = 10 + int(Grain(seed) % 40);
        const uint8_t colour = uint8_t(Grain(seed));
        for (int y = top; y < std::min(kRunHeight, top + height); ++y) {
            for (int x = left; x < std::min(kRunWidth, left + width); ++x) pixels[size_t(y) * kRunWidth + x] = colour;
        }
    }
    for (int x = 30; x < 440; ++x) {
        if (Grain(seed) % 3 == 0) pixels[size_t(270 + Grain(seed) % 8) * kRunWidth + x] = 200;
    }
    return {"runs.gif", kRunWidth, kRunHeight, EncodeGif(kRunWidth, kRunHeight, pixels)};
}

// The pictures, in a folder of their own that is the machine's drive.
struct Pictures {
    std::filesystem::path dir;
    std::vector<Picture> all;
    Pictures() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        std::ifstream stored(std::filesystem::path(VELMORA_SOURCE_DIR) / "data/picture.gif", std::ios::binary);
        all.push_back({"stored.gif", kWidth, kHeight,
                       {std::istreambuf_iterator<char>(stored), std::istreambuf_iterator<char>()}});
        all.push_back(PhotoLike());
        all.push_back(FlatAreas());
        all.push_back(LongRuns());
        for (const Picture& p : all) {
            std::ofstream(dir / p.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(p.gif.data()), std::streamsize(p.gif.size()));
        }
    }
    ~Pictures() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

const Pictures& AllPictures() {
    static const Pictures pictures;
    return pictures;
}

const Picture& Prepare(int which) { return AllPictures().all[size_t(which)]; }

// Where the host decoders read the picture.
std::string HostPath(int which) { return (AllPictures().dir / Prepare(which).name).string(); }

std::map<int, double>& GiflibNsPerPixel() {
    static std::map<int, double> ns;
    return ns;
}

// Runs `decode` once per iteration and reports the time per pixel.
template <typename Decode>
void Measure(benchmark::State& state, int which, bool is_giflib, Decode decode) {
    const Picture& picture = Prepare(which);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) decode();
    const double elapsed_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double ns_per_px = elapsed_ns / (double(state.iterations()) * picture.width * picture.height);
    state.counters["ns_per_px"] = ns_per_px;
    if (is_giflib) {
        GiflibNsPerPixel()[which] = ns_per_px;
    } else if (GiflibNsPerPixel().count(which)) {
        state.counters["x_giflib"] = ns_per_px / GiflibNsPerPixel()[which];
    }
}

void BM_Giflib(benchmark::State& state) {
    const int which = int(state.range(0));
    const std::string path = HostPath(which);
    Measure(state, which, true, [&] {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
        if (!gif || DGifSlurp(gif) != GIF_OK) state.SkipWithError("giflib failed");
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits[0]);
        DGifCloseFile(gif, &error);
    });
}

void BM_StbImage(benchmark::State& state) {
    const int which = int(state.range(0));
    const std::string path = HostPath(which);
    Measure(state, which, false, [&] {
        int w = 0, h = 0, n = 0;
        stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &n, 0);
        if (!pixels) state.SkipWithError("stb_image failed");
        benchmark::DoNotOptimize(pixels[0]);
        stbi_image_free(pixels);
    });
}

void BM_Velmora(benchmark::State& state) {
    const int which = int(state.range(0));
    const Picture& picture = Prepare(which);
    const std::string name = picture.name;
    // The picture's pixels per code, from the same decoder counting instead of drawing.
    const size_t data = 13 + 768 + 10;
    const ImageDataFacts facts =
        DecodeImageData(std::span<const uint8_t>(picture.gif).subspan(data), uint8_t((picture.gif[10] & 7) + 1));
    state.counters["px_per_code"] = facts.strings ? double(facts.pixels) / double(facts.strings) : 0.0;
    pc::MachineConfig config;
    config.drive = AllPictures().dir.string();
    pc::PowerOn(config);
    pc::RunProgram([&] {
        DisplayInit();
        DetectVesa();
        SetVesaMode(1);
        Measure(state, which, false, [&] { LoadPicture(name.c_str(), 0); });
        benchmark::DoNotOptimize(pc::DisplayMemory()[kWidth * kHeight - 1]);
        pc::Halt(0);
    });
}

}  // namespace

// 0: the stored picture, 1: photo-like, 2: flat areas, 3: long runs. giflib
// first, for the ratios.
BENCHMARK(BM_Giflib)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StbImage)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Velmora)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

namespace {

// The keyboard poll that the decoder makes once per code, on its own.
void BM_KeyPressed(benchmark::State& state) {
    pc::PowerOn(pc::MachineConfig{});
    pc::RunProgram([&] {
        for (auto _ : state) benchmark::DoNotOptimize(pc::KeyPressed());
        pc::Halt(0);
    });
}

}  // namespace

BENCHMARK(BM_KeyPressed);
