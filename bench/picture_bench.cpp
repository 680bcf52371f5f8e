// picture_bench.cpp -- decoding a 640 x 480 GIF: velmora's decoder against giflib and stb_image
//
// velmora decodes as the show does: the machine powered on, mode 101h set,
// LoadPicture reading the file through the virtual PC's DOS and drawing
// through PutPixel's bank switching into display memory, the keyboard polled
// once per code. giflib (DGifSlurp) and stb_image decode the same files from
// the host file system into memory. Each row reports ns_per_px and, for the
// stored picture and for a photo-like one with many short codes, x_giflib:
// the time relative to giflib's for the same file in the same run.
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
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "display/bank.h"
#include "display/vesa.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "picture/picture.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kPixels = double(kWidth) * kHeight;

// A photograph's statistics, roughly: smooth shapes with a little grain over
// 256 colours, so that most codes stand for strings of one to three pixels
// (1.9 on average; the stored picture's average is 5.6).
std::vector<uint8_t> PhotoLikeGif() {
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight);
    uint32_t seed = 12345;
    auto grain = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1 << 24);
    };
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double f = 120 + 50 * std::sin(x / 47.0 + std::sin(y / 31.0)) + 40 * std::cos(y / 29.0 - x / 83.0) +
                             18 * std::sin((x + y) / 13.0);
            pixels[size_t(y) * kWidth + x] = uint8_t(std::clamp(f + 2.0 * grain(), 0.0, 255.0));
        }
    }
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
    bool ok = EGifPutScreenDesc(gif, kWidth, kHeight, 6, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < kHeight; ++y) ok = EGifPutLine(gif, &pixels[size_t(y) * kWidth], kWidth) == GIF_OK;
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok) throw std::runtime_error("photo-like GIF failed");
    return out;
}

// The pictures, in a directory of their own that is the working directory.
struct Pictures {
    std::filesystem::path dir;
    Pictures() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        std::filesystem::copy_file(std::filesystem::path(VELMORA_SOURCE_DIR) / "data/picture.gif", dir / "stored.gif");
        const std::vector<uint8_t> photo = PhotoLikeGif();
        std::ofstream(dir / "photo.gif", std::ios::binary)
            .write(reinterpret_cast<const char*>(photo.data()), std::streamsize(photo.size()));
        std::filesystem::current_path(dir);
    }
    ~Pictures() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

const char* Prepare(int which) {
    static Pictures pictures;
    return which == 0 ? "stored.gif" : "photo.gif";
}

std::map<int, double>& GiflibNsPerPixel() {
    static std::map<int, double> ns;
    return ns;
}

// Runs `decode` once per iteration and reports the time per pixel.
template <typename Decode>
void Measure(benchmark::State& state, int which, bool is_giflib, Decode decode) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) decode();
    const double elapsed_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double ns_per_px = elapsed_ns / (double(state.iterations()) * kPixels);
    state.counters["ns_per_px"] = ns_per_px;
    if (is_giflib) {
        GiflibNsPerPixel()[which] = ns_per_px;
    } else if (GiflibNsPerPixel().count(which)) {
        state.counters["x_giflib"] = ns_per_px / GiflibNsPerPixel()[which];
    }
}

void BM_Giflib(benchmark::State& state) {
    const int which = int(state.range(0));
    const char* name = Prepare(which);
    Measure(state, which, true, [&] {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(name, &error);
        if (!gif || DGifSlurp(gif) != GIF_OK) state.SkipWithError("giflib failed");
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits[kWidth * kHeight - 1]);
        DGifCloseFile(gif, &error);
    });
}

void BM_StbImage(benchmark::State& state) {
    const int which = int(state.range(0));
    const char* name = Prepare(which);
    Measure(state, which, false, [&] {
        int w = 0, h = 0, n = 0;
        stbi_uc* pixels = stbi_load(name, &w, &h, &n, 0);
        if (!pixels) state.SkipWithError("stb_image failed");
        benchmark::DoNotOptimize(pixels[0]);
        stbi_image_free(pixels);
    });
}

void BM_Velmora(benchmark::State& state) {
    const int which = int(state.range(0));
    const std::string name = Prepare(which);
    pc::MachineConfig config;
    pc::PowerOn(config);
    pc::RunProgram([&] {
        DisplayInit();
        DetectVesa();
        SetVesaMode(1);
        Measure(state, which, false, [&] { LoadPicture(name, 0); });
        benchmark::DoNotOptimize(pc::DisplayMemory()[kWidth * kHeight - 1]);
        pc::Halt(0);
    });
}

}  // namespace

// 0: the stored picture, 1: the photo-like picture. giflib first, for the ratios.
BENCHMARK(BM_Giflib)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StbImage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Velmora)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
