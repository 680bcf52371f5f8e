// giflib_read.h -- giflib, the tests' independent GIF decoder, reading a GIF held in memory
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace giflib_read {

struct Closer {
    void operator()(GifFileType* file) const {
        int error = 0;
        DGifCloseFile(file, &error);
    }
};
using Gif = std::unique_ptr<GifFileType, Closer>;

// The GIF as giflib reads it whole (DGifSlurp: every image's raster, its
// descriptor and colour maps); empty when giflib cannot open or read it, or
// it holds no image. Nothing is read from the bytes after it returns.
inline Gif Slurp(const std::vector<uint8_t>& bytes) {
    struct Source {
        const std::vector<uint8_t>* bytes;
        size_t at;
    } source{&bytes, 0};
    auto read = [](GifFileType* file, GifByteType* into, int count) {
        auto* s = static_cast<Source*>(file->UserData);
        const int n = int(std::min<size_t>(size_t(count), s->bytes->size() - s->at));
        if (n > 0) std::memcpy(into, s->bytes->data() + s->at, size_t(n));
        s->at += size_t(n);
        return n;
    };
    int error = 0;
    Gif gif(DGifOpen(&source, read, &error));
    if (gif && (DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount < 1)) gif.reset();
    return gif;
}

}  // namespace giflib_read
