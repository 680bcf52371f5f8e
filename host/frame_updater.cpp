// frame_updater.cpp -- a frame kept up to date from the machine's scan-outs, converting only what changed
#include "host/frame_updater.h"

#include <algorithm>
#include <cstring>

namespace host {

void FrameUpdater::ConvertRow(int row) {
    const size_t width = size_t(picture_.width);
    const uint8_t* in = indices_.data() + size_t(row) * width;
    uint32_t* out = picture_.pixels.data() + size_t(row) * width;
    IndexSet held{};
    for (size_t x = 0; x < width; ++x) {
        out[x] = colours_[in[x]];
        held[in[x] >> 6] |= uint64_t(1) << (in[x] & 63);
    }
    row_indices_[size_t(row)] = held;
    changed_[size_t(row)] = 1;
}

bool FrameUpdater::Update(const pc::IndexedFrame& scan) {
    const size_t width = size_t(scan.width), height = size_t(scan.height);
    const bool resized = scan.width != picture_.width || scan.height != picture_.height;
    // Every entry one colour (the screen off, a palette faded to black): the
    // picture is that colour whatever the indices, which wait in the scan-out
    // (indices_ keeps those the picture was converted from) until the colours
    // differ. A first picture of one colour counts every entry in each row.
    const uint32_t first = scan.colours[0];
    const bool one_colour = std::all_of(scan.colours.begin(), scan.colours.end(),
                                        [first](uint32_t c) { return c == first; });
    if (resized) {
        picture_.width = scan.width;
        picture_.height = scan.height;
        picture_.pixels.assign(width * height, 0);
        indices_ = scan.indices;
        row_indices_.assign(height, one_colour ? IndexSet{~0ull, ~0ull, ~0ull, ~0ull} : IndexSet{});
    }
    changed_.assign(height, 0);
    IndexSet recoloured{};
    for (size_t i = 0; i < 256; ++i) {
        if (scan.colours[i] != colours_[i]) recoloured[i >> 6] |= uint64_t(1) << (i & 63);
    }
    colours_ = scan.colours;
    if (one_colour) {
        if (!resized && (recoloured[0] | recoloured[1] | recoloured[2] | recoloured[3]) == 0) return false;
        std::fill(picture_.pixels.begin(), picture_.pixels.end(), first);
        changed_.assign(height, 1);
        return true;
    }
    bool any = false;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* now = scan.indices.data() + y * width;
        uint8_t* before = indices_.data() + y * width;
        bool convert = resized;
        if (!convert && std::memcmp(now, before, width) != 0) {
            std::memcpy(before, now, width);
            convert = true;
        }
        const IndexSet& held = row_indices_[y];
        if (!convert) {
            convert = ((held[0] & recoloured[0]) | (held[1] & recoloured[1]) | (held[2] & recoloured[2]) |
                       (held[3] & recoloured[3])) != 0;
        }
        if (convert) {
            ConvertRow(int(y));
            any = true;
        }
    }
    return any;
}

}  // namespace host
