// scan_out.cpp -- what the card sends to the monitor: one frame of the current mode
//
// Graphics modes: one byte per pixel through the DAC. Text mode 3: 720 x 400,
// 9-dot cells of 16 lines from character block 0; the 9th column repeats the
// 8th for C0h-DFh (line graphics) and is background otherwise. Colours go
// through the attribute palette and the DAC; attribute bit 7 blinks (16
// frames on, 16 off), the cursor blinks at twice that rate. Screen off is black.
#include <algorithm>
#include <array>
#include <vector>

#include "pc/virtual/machine.h"
#include "pc/virtual/private/clock.h"
#include "pc/virtual/private/video_card.h"

namespace pc {
namespace {

using detail::VideoCard;

constexpr int kBlinkFrames = 16;
constexpr int kCursorBlinkFrames = 8;

constexpr uint32_t Expand(uint8_t c) { return (uint32_t(c & 0x3F) * 255 + 31) / 63; }

std::array<uint32_t, 256> Colours(const VideoCard& card) {
    std::array<uint32_t, 256> colours;
    for (int i = 0; i < 256; ++i) {
        colours[size_t(i)] = Expand(card.dac[size_t(i * 3)]) << 16 | Expand(card.dac[size_t(i * 3 + 1)]) << 8 |
                             Expand(card.dac[size_t(i * 3 + 2)]);
    }
    return colours;
}

void RenderGraphics(const VideoCard& card, const std::array<uint32_t, 256>& colours, uint32_t* out) {
    for (int y = 0; y < card.height; ++y) {
        const uint8_t* line = card.vram.data() + size_t(y) * card.bytes_per_line;
        for (int x = 0; x < card.width; ++x) *out++ = colours[line[x]];
    }
}

// Each pixel as the DAC index its attribute selects.
void RenderText(const VideoCard& card, uint8_t* out) {
    const uint64_t frame = detail::ScanOutFrames();
    const bool blink_visible = (frame / kBlinkFrames) % 2 == 0;
    const bool cursor_visible = (frame / kCursorBlinkFrames) % 2 == 0;
    const int cursor_row = card.cursor_position[0] >> 8, cursor_column = card.cursor_position[0] & 0xFF;
    const int cursor_start = (card.cursor_shape >> 8) & 0x1F, cursor_end = card.cursor_shape & 0x1F;
    const bool cursor_on = cursor_visible && !(card.cursor_shape & 0x2000) && cursor_start <= cursor_end;
    const uint8_t* font = card.fonts.data();   // block 0
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            const uint8_t ch = card.text[size_t((row * 80 + column) * 2)];
            const uint8_t attribute = card.text[size_t((row * 80 + column) * 2 + 1)];
            const uint8_t bg = card.attribute_palette[(attribute >> 4) & 7];
            uint8_t fg = card.attribute_palette[attribute & 0x0F];
            if ((attribute & 0x80) && !blink_visible) fg = bg;
            const bool line_graphics = ch >= 0xC0 && ch <= 0xDF;
            const bool cursor_here = cursor_on && row == cursor_row && column == cursor_column;
            uint8_t* cell = out + size_t(row) * 16 * 720 + size_t(column) * 9;
            for (int line = 0; line < 16; ++line) {
                unsigned bits = font[ch * 32 + line];
                bits = bits << 1 | (line_graphics ? bits & 1 : 0);
                if (cursor_here && line >= cursor_start && line <= cursor_end) bits = 0x1FF;
                uint8_t* px = cell + size_t(line) * 720;
                for (int dot = 0; dot < 9; ++dot) px[dot] = (bits >> (8 - dot)) & 1 ? fg : bg;
            }
        }
    }
}

}  // namespace

void RenderFrame(Frame& out) {
    const VideoCard& card = detail::Card();
    out.width = card.width;
    out.height = card.height;
    out.pixels.resize(size_t(card.width) * size_t(card.height));
    if (!card.screen_on) {
        std::fill(out.pixels.begin(), out.pixels.end(), 0u);
        return;
    }
    const auto colours = Colours(card);
    if (card.mode == VideoMode::Text3) {
        thread_local std::vector<uint8_t> indices;
        indices.resize(out.pixels.size());
        RenderText(card, indices.data());
        for (size_t i = 0; i < indices.size(); ++i) out.pixels[i] = colours[indices[i]];
    } else {
        RenderGraphics(card, colours, out.pixels.data());
    }
}

void RenderIndexedFrame(IndexedFrame& out) {
    const VideoCard& card = detail::Card();
    out.width = card.width;
    out.height = card.height;
    out.indices.resize(size_t(card.width) * size_t(card.height));
    if (card.mode == VideoMode::Text3) {
        RenderText(card, out.indices.data());
    } else {
        for (int y = 0; y < card.height; ++y) {
            std::copy_n(card.vram.data() + size_t(y) * card.bytes_per_line, card.width,
                        out.indices.data() + size_t(y) * size_t(card.width));
        }
    }
    if (card.screen_on) {
        out.colours = Colours(card);
    } else {
        out.colours.fill(0);
    }
}

}  // namespace pc
