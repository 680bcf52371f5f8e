// picture_bench.cpp -- decoding a 640 x 480 GIF: velmora's decoder against giflib and stb_image
//
// velmora decodes as the show does: the machine powered on, mode 101h set,
// LoadPicture reading the file through the virtual PC's DOS and drawing
// through PutPixel's bank switching into display memory, the keyboard polled
// once per code. giflib (DGifSlurp) and stb_image decode the same files from
// the host file system into memory. Six pictures, made here but the first:
// the stored picture (5.6 pixels per code), a photo-like one (1.9), one of
// larger flat areas (7.2), a frame of long runs (117), a drawing of
// primitives (boxes, circles, lines, marks) and the photo-like one
// interlaced. Each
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
#include "tools/pack/image_data.h"
#include "picture/picture.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A GIF of 8 bits per pixel through giflib's encoder; interlaced: its rows in
// the four passes' order (giflib writes the rows as it is given them).
std::vector<uint8_t> EncodeGif(int width, int height, const std::vector<uint8_t>& pixels, bool interlaced = false) {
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
              EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr) == GIF_OK;
    constexpr int kPassStart[] = {0, 4, 2, 1}, kPassStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
        const int first = interlaced ? kPassStart[pass] : 0, step = interlaced ? kPassStep[pass] : 1;
        for (int y = first; ok && y < height; y += step) {
            ok = EGifPutLine(gif, const_cast<GifPixelType*>(&pixels[size_t(y) * width]), width) == GIF_OK;
        }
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

// A drawing of primitives: filled boxes, outlined circles, diagonal lines
// and rows of small marks in 16 colours over a plain ground, as a chart or a
// diagram is; strings run long on the ground and break at every edge.
Picture Primitives() {
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight, 3);
    auto put = [&](int x, int y, uint8_t c) {
        if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) pixels[size_t(y) * kWidth + x] = c;
    };
    uint32_t seed = 9090;
    for (int box = 0; box < 40; ++box) {
        const int left = int(Grain(seed) % 600), top = int(Grain(seed) % 440);
        const int width = 8 + int(Grain(seed) % 90), height = 6 + int(Grain(seed) % 60);
        const uint8_t colour = uint8_t(16 + Grain(seed) % 16);
        for (int y = top; y < top + height; ++y) {
            for (int x = left; x < left + width; ++x) put(x, y, colour);
        }
    }
    for (int circle = 0; circle < 25; ++circle) {
        const int cx = int(Grain(seed) % 640), cy = int(Grain(seed) % 480), r = 10 + int(Grain(seed) % 70);
        const uint8_t colour = uint8_t(32 + Grain(seed) % 16);
        for (int a = 0; a < 720; ++a) {
            put(cx + int(std::lround(r * std::cos(a * M_PI / 360))), cy + int(std::lround(r * std::sin(a * M_PI / 360))),
                colour);
        }
    }
    for (int line = 0; line < 30; ++line) {
        const int x0 = int(Grain(seed) % 640), y0 = int(Grain(seed) % 480);
        const int x1 = int(Grain(seed) % 640), y1 = int(Grain(seed) % 480);
        const uint8_t colour = uint8_t(48 + Grain(seed) % 16);
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
        for (int i = 0; i < steps; ++i) put(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, colour);
    }
    for (int mark = 0; mark < 3000; ++mark) {   // text-like: short strokes in rows
        const int x = 20 + (mark % 100) * 6, y = 400 + (mark / 100) * 2;
        if (Grain(seed) % 3) put(x + int(Grain(seed) % 4), y, 1);
    }
    return {"primitives.gif", kWidth, kHeight, EncodeGif(kWidth, kHeight, pixels)};
}

// The photo-like picture again, its rows stored in the four interlaced passes.
Picture Interlaced() {
    Picture photo = PhotoLike();
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight);
    // Decoded back with giflib, so that both hold the same pixels.
    int error = 0;
    struct Reader {
        const std::vector<uint8_t>* gif;
        size_t at = 0;
    } reader{&photo.gif};
    GifFileType* gif = DGifOpen(&reader, [](GifFileType* g, GifByteType* out, int n) {
        auto* r = static_cast<Reader*>(g->UserData);
        const int got = int(std::min<size_t>(size_t(n), r->gif->size() - r->at));
        std::copy_n(r->gif->data() + r->at, got, out);
        r->at += size_t(got);
        return got;
    }, &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) throw std::runtime_error("reading the photo-like GIF back failed");
    std::copy_n(gif->SavedImages[0].RasterBits, pixels.size(), pixels.data());
    DGifCloseFile(gif, &error);
    return {"interlaced.gif", kWidth, kHeight, EncodeGif(kWidth, kHeight, pixels, true)};
}

// The pictures, in a folder of their own that is the machine's drive
// (VELMORA_BENCH_PICTURES names a folder to keep them in, to time another
// decoder on the same files).
struct Pictures {
    std::filesystem::path dir;
    std::vector<Picture> all;
    Pictures() {
        if (const char* keep = std::getenv("VELMORA_BENCH_PICTURES"); keep && *keep) {
            dir = keep;
            kept = true;
            std::filesystem::create_directories(dir);
        } else {
            std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
            if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
            dir = pattern;
        }
        std::ifstream stored(std::filesystem::path(VELMORA_SOURCE_DIR) / "data/picture.gif", std::ios::binary);
        all.push_back({"stored.gif", kWidth, kHeight,
                       {std::istreambuf_iterator<char>(stored), std::istreambuf_iterator<char>()}});
        all.push_back(PhotoLike());
        all.push_back(FlatAreas());
        all.push_back(LongRuns());
        all.push_back(Primitives());
        all.push_back(Interlaced());
        for (const Picture& p : all) {
            std::ofstream(dir / p.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(p.gif.data()), std::streamsize(p.gif.size()));
        }
    }
    ~Pictures() {
        std::error_code ignored;
        if (!kept) std::filesystem::remove_all(dir, ignored);
    }
    bool kept = false;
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

// 0: the stored picture, 1: photo-like, 2: flat areas, 3: long runs,
// 4: primitives, 5: interlaced. giflib first, for the ratios.
BENCHMARK(BM_Giflib)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StbImage)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Velmora)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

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
