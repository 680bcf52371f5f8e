// video_card.h -- the VGA/VBE card: registers, memories, timing, scan-out
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/virtual/machine.h"
#include "pc/virtual/private/card_profiles.h"
#include "pc/virtual/private/zeroed_memory.h"

namespace pc::detail {

inline constexpr uint32_t kDisplayMemoryBytes = 1u << 20;
inline constexpr uint32_t kTextMemoryBytes = 0x8000;       // B8000h-BFFFFh
inline constexpr uint32_t kFontBlockBytes = 256 * 32;
inline constexpr int kFontBlocks = 8;

// The frame timing of a mode: retrace k (k >= 1) starts at
// start + k * period_num / period_den ns and lasts retrace_ns.
struct ModeTiming {
    int64_t period_num;
    int64_t period_den;
    int64_t retrace_ns;
};

struct VideoCard {
    const CardAnswers* profile = nullptr;
    VideoMode mode = VideoMode::Text3;
    int width = 720, height = 400;
    uint16_t bytes_per_line = 160;

    ZeroedMemory vram;                         // 1 MiB
    std::vector<uint8_t> text;                 // text memory at B8000h
    ZeroedMemory fonts;                        // character generator blocks 0-7
    std::array<uint8_t, 768> dac{};
    uint8_t dac_write_index = 0, dac_write_component = 0;
    uint8_t dac_read_index = 0, dac_read_component = 0;
    std::array<uint8_t, 16> attribute_palette{};
    bool screen_on = true;
    uint16_t cursor_shape = 0x0607;
    std::array<uint16_t, 8> cursor_position{};  // per page: row << 8 | column
    std::array<uint16_t, 2> window_position{};  // windows A and B, in granularity units

    ModeTiming timing{};
    int64_t mode_start_ns = 0;
    int last_status = -1;                      // the value the last 3DAh read gave
    int status_repeats = 0;                    // how many reads in a row gave it
};

VideoCard& Card();
void CardReset(const CardAnswers& profile);

// The card's VBE modes: 256 colours, one byte per pixel, `width` bytes a line.
struct VbeMode {
    uint16_t number;
    VideoMode mode;
    uint16_t width, height;
};
const VbeMode* FindVbeMode(uint16_t number);   // nullptr: not a mode of this card

// Mode set as the BIOS does it; false when the card has no such mode.
bool SetVideoMode(uint16_t mode, bool clear);
bool VbeModeSupported(uint16_t mode);

// The retraces of the current mode.
int64_t RetraceStart(int64_t k);
// Index of the next retrace that starts after `time_ns`.
int64_t NextRetraceIndex(int64_t time_ns);

// Where the window shows display memory, for the memory map.
struct WindowMapping {
    uint32_t bytes = 0;                        // 0: no window (text mode)
    const uint8_t* read = nullptr;             // nullptr: not readable
    uint8_t* write = nullptr;                  // nullptr: not writeable
};
WindowMapping CurrentWindow();

}  // namespace pc::detail
