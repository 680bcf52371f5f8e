// gif_bytes.h -- GIF image data byte by byte: LSB-first codes, sub-blocks, an image descriptor
//
// Shared by the decoder's tests (picture_gif_builder.h) and the damaged-file
// rows (damaged_files_test.cpp), which build their streams from these.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace gif_bytes {

// LSB-first code packing, as GIF image data holds it.
class BitWriter {
public:
    void Put(uint32_t code, int width) {
        for (int i = 0; i < width; ++i) {
            if (bit_ == 0) bytes_.push_back(0);
            if (code & (1u << i)) bytes_.back() |= uint8_t(1u << bit_);
            bit_ = (bit_ + 1) % 8;
        }
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int bit_ = 0;
};

// How an encoder cuts its payload into sub-blocks: the length of block i (1 to 255).
using BlockLengths = std::function<int(int)>;
inline int FullBlocks(int) { return 255; }
inline int OneByteBlocks(int) { return 1; }
inline int RandomBlocks(int i) { return 1 + int((uint32_t(i) * 2654435761u >> 13) % 255); }

// Payload as sub-blocks and the terminating block.
inline std::vector<uint8_t> SubBlocks(const std::vector<uint8_t>& payload, const BlockLengths& lengths,
                                      bool terminate = true) {
    std::vector<uint8_t> out;
    size_t at = 0;
    for (int i = 0; at < payload.size(); ++i) {
        const size_t n = std::min<size_t>(size_t(lengths(i)), payload.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), payload.begin() + long(at), payload.begin() + long(at + n));
        at += n;
    }
    if (terminate) out.push_back(0);
    return out;
}

inline std::vector<uint8_t> Descriptor(int left, int top, int width, int height, uint8_t flags) {
    return {0x2C, uint8_t(left), uint8_t(left >> 8), uint8_t(top), uint8_t(top >> 8), uint8_t(width),
            uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), flags};
}

// Image data from codes: the minimum code size byte, sub-blocks, terminator.
inline std::vector<uint8_t> ImageData(int min_code_size, const std::vector<uint8_t>& payload,
                                      const BlockLengths& blocks = FullBlocks) {
    std::vector<uint8_t> out{uint8_t(min_code_size)};
    const auto b = SubBlocks(payload, blocks);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

}  // namespace gif_bytes
