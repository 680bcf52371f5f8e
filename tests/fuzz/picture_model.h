// picture_model.h -- what a GIF stream must leave in display memory, worked out the plain way
//
// An independent model of the picture path for the fuzz targets and the
// damaged-file table: header, global table and image descriptor read in
// order with nothing skipped; the sub-blocks' payload joined until the
// terminating block or the end of the data; codes least significant bit
// first, expanded through a prefix/suffix table one pixel at a time; each
// pixel put at its row position and mapped through the 64 KB banks of the
// card's window. Where a stream is not well formed it follows the decoder's
// stated choices: a first code that is the end code draws nothing; any
// other first code acts as if a clear code came before it; the
// code after a clear code is one pixel (Code and PixelMask when it is not a
// pixel code); a code at or above NextFree is NextFree; a full table adds no
// entries; a code cut off by the end of the data is no code; pixels beyond
// Width x Height are dropped; a minimum code size outside 2 to 8 decodes
// nothing. A window position outside display memory is refused, and the
// window stays where it was.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace picture_model {

inline constexpr uint32_t kDisplayMemoryBytes = 1u << 20;
inline constexpr uint32_t kLineWidth = 640;

struct Card {
    uint32_t window_bytes = 64 * 1024;   // granularity and size alike: 64 or 128 KB
};

struct Outcome {
    bool decoded = false;                 // header and descriptor were read and the decoder ran
    std::array<uint8_t, 1536> colours{};  // PictureColours, 512 entries
    std::vector<uint8_t> display;         // display memory after the decode
    uint32_t pixels = 0;                  // pixels put on the screen
};

// The same, into `out`, whose display memory is reused (a fuzz target calls
// this for every input).
void Model(std::span<const uint8_t> stream, Card card, Outcome& out);

namespace detail {

inline int16_t Word(std::span<const uint8_t> d, size_t at) { return int16_t(uint16_t(d[at] | (d[at + 1] << 8))); }
inline int16_t Wrap(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

class Screen {
public:
    Screen(Card card, std::vector<uint8_t>& display) : card_(card), display_(display) {}

    void Put(uint16_t x, uint16_t y, uint8_t colour) {
        const uint32_t linear = uint32_t(x) + uint32_t(y) * kLineWidth;
        const uint32_t bank = linear >> 16;
        if (bank != current_bank_) {
            current_bank_ = bank;
            const uint32_t unit = card_.window_bytes == 0x20000 ? bank >> 1 : bank;
            if (uint64_t(unit) * card_.window_bytes + card_.window_bytes <= kDisplayMemoryBytes) window_ = unit;
            upper_half_ = card_.window_bytes == 0x20000 && (bank & 1);
        }
        const uint32_t at = window_ * card_.window_bytes + (upper_half_ ? 0x10000 : 0) + (linear & 0xFFFF);
        display_[at] = colour;
    }

private:
    Card card_;
    std::vector<uint8_t>& display_;
    uint32_t current_bank_ = 0xFFFFFFFF;
    uint32_t window_ = 0;   // a mode set puts the window at 0
    bool upper_half_ = false;
};

class Rows {
public:
    Rows(int16_t left, int16_t top, int16_t width, int16_t height, bool interlaced, Screen& screen)
        : left_(left), top_(top), width_(width), height_(height), interlaced_(interlaced), x_(left), y_(top),
          screen_(screen) {
        left_over_ = width > 0 && height > 0 ? uint32_t(width) * uint32_t(height) : 0;
    }

    void Emit(uint8_t colour) {
        static constexpr int16_t kFirst[4] = {0, 4, 2, 1};
        static constexpr int16_t kStep[4] = {8, 8, 4, 2};
        if (left_over_ == 0) return;
        --left_over_;
        ++emitted_;
        screen_.Put(uint16_t(x_), uint16_t(y_), colour);
        x_ = Wrap(x_ + 1);
        if (x_ != Wrap(left_ + width_)) return;
        x_ = left_;
        if (!interlaced_) {
            y_ = Wrap(y_ + 1);
            return;
        }
        y_ = Wrap(y_ + kStep[pass_]);
        while (pass_ < 3 && y_ >= Wrap(top_ + height_)) {
            ++pass_;
            y_ = Wrap(top_ + kFirst[pass_]);
        }
    }
    uint32_t Emitted() const { return emitted_; }

private:
    int16_t left_, top_, width_, height_;
    bool interlaced_;
    int16_t x_, y_;
    int pass_ = 0;
    uint32_t left_over_ = 0;
    uint32_t emitted_ = 0;
    Screen& screen_;
};

}  // namespace detail

// `stream` is the picture section: the bytes from the picture's position to the end of the file.
inline Outcome Model(std::span<const uint8_t> stream, Card card = {}) {
    Outcome out;
    Model(stream, card, out);
    return out;
}

inline void Model(std::span<const uint8_t> stream, Card card, Outcome& out) {
    out.decoded = false;
    out.colours.fill(0);
    out.pixels = 0;
    if (out.display.size() == kDisplayMemoryBytes) {
        std::memset(out.display.data(), 0, kDisplayMemoryBytes);
    } else {
        out.display.assign(kDisplayMemoryBytes, 0);
    }
    if (stream.size() < 13 || std::memcmp(stream.data(), "GIF", 3) != 0) return;
    const uint8_t flags = stream[10];
    const int bits = (flags & 7) + 1;
    size_t at = 13;
    if (flags & 0x80) {
        const size_t table = std::min<size_t>(3u << bits, stream.size() - at);
        std::memcpy(out.colours.data(), stream.data() + at, table);
        at += table;
    }
    if (stream.size() - at < 10 || stream[at] != 0x2C) return;
    const int16_t left = detail::Word(stream, at + 1), top = detail::Word(stream, at + 3);
    const int16_t width = detail::Word(stream, at + 5), height = detail::Word(stream, at + 7);
    const bool interlaced = (stream[at + 9] & 0x40) != 0;
    at += 10;
    out.decoded = true;
    if (at >= stream.size()) return;
    const int min_code_size = stream[at++];
    if (min_code_size < 2 || min_code_size > 8) return;

    std::vector<uint8_t> payload;
    while (at < stream.size()) {
        const size_t length = stream[at++];
        if (length == 0) break;
        const size_t take = std::min(length, stream.size() - at);
        payload.insert(payload.end(), stream.begin() + long(at), stream.begin() + long(at + take));
        at += take;
    }

    detail::Screen screen(card, out.display);
    detail::Rows rows(left, top, width, height, interlaced, screen);
    const uint16_t clear = uint16_t(1u << min_code_size), end = uint16_t(clear + 1), first_free = uint16_t(clear + 2);
    const uint8_t pixel_mask = uint8_t((1u << bits) - 1);
    uint16_t prefix[4096] = {}, length[4096];
    uint8_t suffix[4096], first[4096], expand[4096];
    for (uint16_t c = 0; c < clear; ++c) suffix[c] = first[c] = uint8_t(c), length[c] = 1;

    int width_bits = min_code_size + 1;
    uint16_t next = first_free;
    uint64_t bit = 0;
    uint16_t code = 0, old = 0;
    uint8_t fin = 0;
    const uint8_t* const bytes = payload.data();
    const uint64_t payload_bits = uint64_t(payload.size()) * 8;
    auto read = [&] {
        if (bit + uint64_t(width_bits) > payload_bits) return false;
        // A code of up to 12 bits lies in at most three bytes.
        uint32_t window = 0;
        for (uint64_t i = 0, at = bit / 8; i < 3 && at + i < payload.size(); ++i) window |= uint32_t(bytes[at + i]) << (8 * i);
        code = uint16_t((window >> (bit % 8)) & ((1u << width_bits) - 1));
        bit += uint64_t(width_bits);
        return true;
    };
    auto emit_string = [&](uint16_t c) {
        const uint16_t n = length[c];
        for (int i = n - 1; i >= 0; --i, c = prefix[c]) expand[size_t(i)] = suffix[c];
        for (uint16_t i = 0; i < n; ++i) rows.Emit(expand[i]);
    };
    bool started = false;
    while (read()) {
        if (code == end) break;
        if (code == clear || !started) {
            started = true;
            width_bits = min_code_size + 1;
            next = first_free;
            if (code == clear && !read()) break;
            if (code < clear) {
                fin = uint8_t(code), old = code;
            } else {
                fin = uint8_t(code & pixel_mask), old = clear;
                suffix[clear] = first[clear] = fin, length[clear] = 1;
            }
            rows.Emit(fin);
        } else {
            uint16_t in = code;
            if (code >= next) {
                in = next;
                emit_string(old);
                rows.Emit(fin);
            } else {
                emit_string(code);
                fin = first[code];
            }
            if (next < 4096) {
                prefix[next] = old, suffix[next] = fin, first[next] = first[old];
                length[next] = uint16_t(length[old] + 1);
                ++next;
                if (next >= (1u << width_bits) && width_bits < 12) ++width_bits;
            }
            old = in;
        }
        if (code == end) break;
    }
    out.pixels = rows.Emitted();
}

}  // namespace picture_model
