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
    if (resized) {
        picture_.width = scan.width;
        picture_.height = scan.height;
        picture_.pixels.assign(width * height, 0);
        indices_ = scan.indices;
        row_indices_.assign(height, IndexSet{});
    }
    changed_.assign(height, 0);
    IndexSet recoloured{};
    for (size_t i = 0; i < 256; ++i) {
        if (scan.colours[i] != colours_[i]) recoloured[i >> 6] |= uint64_t(1) << (i & 63);
    }
    colours_ = scan.colours;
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
