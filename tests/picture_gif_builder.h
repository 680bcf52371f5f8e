// picture_gif_builder.h -- GIF streams made to order for the picture decoder's
// tests, an independent decoder (giflib) to check them against, and a run of
// LoadPicture on the machine
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "display/bank.h"
#include "gif_bytes.h"
#include "giflib_read.h"
#include "display/vesa.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "picture/picture.h"
#include "show_fixture.h"

namespace picture_test {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

using gif_bytes::BitWriter;
using gif_bytes::BlockLengths;
using gif_bytes::Descriptor;
using gif_bytes::FullBlocks;
using gif_bytes::ImageData;
using gif_bytes::OneByteBlocks;
using gif_bytes::RandomBlocks;
using gif_bytes::SubBlocks;

struct Image {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int depth = 8;              // bits per pixel of the global table
    int min_code_size = -1;     // -1: the depth, at least 2
    std::vector<uint8_t> pixels;   // width x height, row by row, top to bottom
    BlockLengths blocks = FullBlocks;
    int clear_every = 0;        // a clear code after every N data codes; 0: only at a full table
    bool deferred_clear = false;   // at a full table: go on with 12-bit codes, no clear
    std::string signature = "GIF87a";
};

inline int MinCodeSize(const Image& image) {
    return image.min_code_size >= 0 ? image.min_code_size : std::max(2, image.depth);
}

// The pixels in stream order: rows top to bottom, or by interlace passes.
inline std::vector<uint8_t> StreamOrder(const Image& image) {
    std::vector<int> rows;
    if (!image.interlaced) {
        for (int y = 0; y < image.height; ++y) rows.push_back(y);
    } else {
        const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = first[pass]; y < image.height; y += step[pass]) rows.push_back(y);
        }
    }
    std::vector<uint8_t> out;
    for (int y : rows) {
        out.insert(out.end(), image.pixels.begin() + long(y) * image.width,
                   image.pixels.begin() + long(y + 1) * image.width);
    }
    return out;
}

// A plain LZW encoder: a clear code first, an end code last, widths as a
// decoder grows them.
inline std::vector<uint8_t> EncodeLzw(const Image& image) {
    const int m = MinCodeSize(image);
    const uint32_t clear = 1u << m, end = clear + 1;
    BitWriter bits;
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
    uint32_t next_free = clear + 2;
    int width = m + 1;
    int since_clear = 0;
    auto reset = [&] {
        table.clear();
        next_free = clear + 2;
        width = m + 1;
        since_clear = 0;
    };
    bits.Put(clear, width);
    const std::vector<uint8_t> pixels = StreamOrder(image);
    auto output = [&](uint32_t code) {
        bits.Put(code, width);
        ++since_clear;
        if (next_free >= (1u << width) && width < 12) ++width;
    };
    size_t i = 0;
    while (i < pixels.size()) {
        uint32_t code = pixels[i++];
        while (i < pixels.size()) {
            auto found = table.find({code, pixels[i]});
            if (found == table.end()) break;
            code = found->second;
            ++i;
        }
        output(code);
        if (i < pixels.size() && next_free < 4096) table[{code, pixels[i]}] = next_free++;
        const bool full = next_free >= 4096 && !image.deferred_clear;
        if (i < pixels.size() && (full || (image.clear_every > 0 && since_clear >= image.clear_every))) {
            bits.Put(clear, width);
            reset();
        }
    }
    bits.Put(end, width);
    return bits.Bytes();
}

inline std::vector<uint8_t> Header(const Image& image) {
    std::vector<uint8_t> out(image.signature.begin(), image.signature.end());
    auto word = [&out](int v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    word(kScreenWidth);
    word(kScreenHeight);
    out.push_back(uint8_t(0x80 | (5 << 4) | (image.depth - 1)));
    out.push_back(0);
    out.push_back(0);
    for (int i = 0; i < (1 << image.depth); ++i) {
        out.push_back(uint8_t(i));
        out.push_back(uint8_t(255 - i));
        out.push_back(uint8_t(i * 3));
    }
    return out;
}

// Header, colour table, descriptor, then `data` (minimum code size byte onwards).
inline std::vector<uint8_t> Assemble(const Image& image, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out = Header(image);
    const auto d = Descriptor(image.left, image.top, image.width, image.height, image.interlaced ? 0x40 : 0x00);
    out.insert(out.end(), d.begin(), d.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline std::vector<uint8_t> MakeGif(const Image& image) {
    std::vector<uint8_t> gif = Assemble(image, ImageData(MinCodeSize(image), EncodeLzw(image), image.blocks));
    gif.push_back(0x3B);
    return gif;
}

// giflib's reading of a stream: the first image's pixels, row by row.
struct Reference {
    bool ok = false;
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

inline Reference DecodeWithGiflib(const std::vector<uint8_t>& gif) {
    Reference ref;
    const giflib_read::Gif file = giflib_read::Slurp(gif);
    if (!file) return ref;
    const SavedImage& image = file->SavedImages[0];
    ref.ok = true;
    ref.left = image.ImageDesc.Left;
    ref.top = image.ImageDesc.Top;
    ref.width = image.ImageDesc.Width;
    ref.height = image.ImageDesc.Height;
    ref.pixels.assign(image.RasterBits, image.RasterBits + size_t(ref.width) * size_t(ref.height));
    return ref;
}

// The display memory a decode should leave behind: zeros, and the image at its place.
inline std::vector<uint8_t> ExpectedScreen(int left, int top, int width, int height,
                                           const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> screen(size_t(kScreenWidth) * kScreenHeight);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            screen[size_t(left + x) + size_t(top + y) * kScreenWidth] = pixels[size_t(y) * width + size_t(x)];
        }
    }
    return screen;
}

// What a run of LoadPicture left.
struct LoadResult {
    int exit_code = -1;
    std::vector<uint8_t> screen;        // the first 640 x 480 bytes of display memory
    std::vector<uint8_t> beyond;        // display memory after them, up to 512 KB
    std::vector<pc::TraceEvent> trace;  // from just before LoadPicture
    std::vector<RgbTriple> colours;     // PictureColours
    size_t keys_left = 0;
};

// The junk in front of the stream: LoadPicture must position past it.
inline constexpr int32_t kStreamPosition = 300;

// Writes `bytes` at kStreamPosition of "velmora.EXE" in a fresh folder, the
// drive of `config`, and runs LoadPicture on a machine with mode 101h set.
inline LoadResult LoadOnMachine(const std::vector<uint8_t>& bytes, pc::MachineConfig config = {},
                         const std::function<void()>& before = {}) {
    show_test::TempDrive drive;
    std::vector<uint8_t> file(size_t(kStreamPosition) + bytes.size(), 0xEE);
    for (size_t i = 0; i < bytes.size(); ++i) file[size_t(kStreamPosition) + i] = bytes[i];
    drive.Write("velmora.EXE", file);
    LoadResult run;
    bool returned = false;
    pc::PowerOn(drive.Config(config));
    run.exit_code = pc::RunProgram([&] {
        DisplayInit();
        PictureInit();
        if (!DetectVesa()) pc::Halt(99);
        SetVesaMode(1);
        if (before) before();
        pc::StartTrace();
        LoadPicture("velmora.EXE", kStreamPosition);
        returned = true;
        pc::Halt(0);
    });
    // The card's checks end the program with 0 too: that is no decode.
    if (run.exit_code == 0 && !returned) {
        ADD_FAILURE() << "the program ended with exit code 0 before LoadPicture returned";
        run.exit_code = -1;
    }
    run.trace = pc::TakeTrace();
    const auto memory = pc::DisplayMemory();
    run.screen.assign(memory.begin(), memory.begin() + kScreenWidth * kScreenHeight);
    run.beyond.assign(memory.begin() + kScreenWidth * kScreenHeight, memory.begin() + 512 * 1024);
    run.colours.assign(PictureColours, PictureColours + 512);
    run.keys_left = pc::KeysWaiting();
    return run;
}

inline bool AllZero(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Index of the first differing byte, or -1.
inline long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) return long(i);
    }
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

// Pixels that look like a picture at every depth: runs, gradients, noise.
inline std::vector<uint8_t> TestPixels(int width, int height, int depth, uint32_t seed = 1) {
    std::vector<uint8_t> pixels(size_t(width) * height);
    const uint32_t levels = 1u << depth;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t noise = (seed >> 16) % 4 == 0 ? (seed >> 20) : 0;
            pixels[size_t(y) * width + x] = uint8_t(((x / 7) + (y / 5) * 3 + noise) % levels);
        }
    }
    return pixels;
}

}  // namespace picture_test
