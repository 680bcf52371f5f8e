// video_card.cpp -- the VGA/VBE card: its ports, DAC, attribute palette, memories, retrace timing
//
// 3C7h (W)  DAC read index        3C8h (R/W) DAC write index
// 3C9h (R/W) DAC data: red, green, blue in turn, 6 bits each; the index
//            advances after blue.
// 3DAh (R)  input status 1: bit 3 vertical retrace, bit 0 display disabled
//           (here set with bit 3: the horizontal blanks are not modelled).
#include "pc/virtual/private/video_card.h"

#include <algorithm>
#include <cstring>

#include "pc/bios.h"
#include "pc/virtual/private/clock.h"
#include "pc/virtual/private/costs.h"
#include "pc/virtual/private/memory_map.h"
#include "pc/virtual/private/rom_font.h"
#include "pc/virtual/private/runtime.h"

namespace pc::detail {
namespace {

VideoCard card;

// 640 x 480 at 25.175 MHz as the VBE modes run it: 60000/1001 Hz, 525 lines.
// Text 720 x 400 at 28.322 MHz, 900 dots x 449 lines: 70.09 Hz.
constexpr ModeTiming kVbeTiming{50'050'000, 3, 63'555};               // two of 525 lines
constexpr ModeTiming kTextTiming{202'050'000'000, 14'161, 63'555};    // two of 449 lines

__extension__ typedef __int128 Wide;

// The standard VGA 256-colour palette: 16 CGA colours, 16 greys, then nine
// hue wheels of 24 (three intensities x three saturations), 8 blacks.
constexpr std::array<uint8_t, 768> MakeVgaPalette() {
    std::array<uint8_t, 768> p{};
    constexpr uint8_t cga[16][3] = {
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
        {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
        {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
        {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}};
    constexpr uint8_t greys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                   0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
    // Five levels per wheel, from the lowest component to the highest.
    constexpr uint8_t levels[9][5] = {
        {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
        {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
        {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
    int n = 0;
    for (const auto& c : cga) {
        p[n * 3] = c[0], p[n * 3 + 1] = c[1], p[n * 3 + 2] = c[2];
        ++n;
    }
    for (uint8_t g : greys) {
        p[n * 3] = p[n * 3 + 1] = p[n * 3 + 2] = g;
        ++n;
    }
    for (const auto& l : levels) {
        // The wheel from blue: red rises, blue falls, green rises, red falls,
        // blue rises, green falls; four steps each.
        int rgb[3] = {0, 0, 4};
        constexpr int kMoves[6][2] = {{0, +1}, {2, -1}, {1, +1}, {0, -1}, {2, +1}, {1, -1}};
        for (const auto& move : kMoves) {
            for (int step = 0; step < 4; ++step) {
                p[n * 3] = l[rgb[0]], p[n * 3 + 1] = l[rgb[1]], p[n * 3 + 2] = l[rgb[2]];
                ++n;
                rgb[move[0]] += move[1];
            }
        }
    }
    return p;  // 248-255 stay black
}

// Text mode's 64-colour EGA set: bits 0-2 blue/green/red at 2/3, bits 3-5 at 1/3.
constexpr std::array<uint8_t, 768> MakeEgaPalette() {
    std::array<uint8_t, 768> p{};
    for (int i = 0; i < 64; ++i) {
        const int blue = (i & 1 ? 0x2A : 0) + (i & 8 ? 0x15 : 0);
        const int green = (i & 2 ? 0x2A : 0) + (i & 16 ? 0x15 : 0);
        const int red = (i & 4 ? 0x2A : 0) + (i & 32 ? 0x15 : 0);
        p[i * 3] = uint8_t(red), p[i * 3 + 1] = uint8_t(green), p[i * 3 + 2] = uint8_t(blue);
    }
    return p;
}

constexpr std::array<uint8_t, 768> kVgaPalette = MakeVgaPalette();
constexpr std::array<uint8_t, 768> kEgaPalette = MakeEgaPalette();
constexpr std::array<uint8_t, 16> kAttributePalette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                       0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

constexpr VbeMode kVbeModes[] = {
    {0x101, VideoMode::Vbe101, 640, 480},
    {0x103, VideoMode::Vbe103, 800, 600},
    {0x105, VideoMode::Vbe105, 1024, 768},
};

void LoadRomFont(int block) {
    uint8_t* dst = card.fonts.data() + block * kFontBlockBytes;
    std::fill_n(dst, kFontBlockBytes, 0);
    for (int c = 0; c < 256; ++c) std::memcpy(dst + c * 32, kRomFont8x16.data() + c * 16, 16);
}

// The DAC as its ports and the BIOS's mode set change it.
void DacWriteIndex(uint8_t index) {
    card.dac_write_index = index;
    card.dac_write_component = 0;
}

void DacWriteData(uint8_t value) {
    card.dac[card.dac_write_index * 3 + card.dac_write_component] = value & 0x3F;
    if (++card.dac_write_component == 3) {
        card.dac_write_component = 0;
        ++card.dac_write_index;
    }
}

void DacReadIndex(uint8_t index) {
    card.dac_read_index = index;
    card.dac_read_component = 0;
}

uint8_t DacReadData() {
    const uint8_t value = card.dac[card.dac_read_index * 3 + card.dac_read_component];
    if (++card.dac_read_component == 3) {
        card.dac_read_component = 0;
        ++card.dac_read_index;
    }
    return value;
}

}  // namespace

VideoCard& Card() { return card; }

void CardReset(const CardAnswers& profile) {
    card = VideoCard{};
    card.profile = &profile;
    card.text.resize(kTextMemoryBytes);   // the mode set fills it, and takes the display memory
    card.fonts.Clear(kFontBlockBytes * kFontBlocks);
    SetVideoMode(0x03, true);
}

const VbeMode* FindVbeMode(uint16_t number) {
    for (const VbeMode& m : kVbeModes) {
        if (m.number == number) return &m;
    }
    return nullptr;
}

bool VbeModeSupported(uint16_t mode) {
    return card.profile->vbe && (card.profile->mode_attributes & 1) && FindVbeMode(mode);
}

bool SetVideoMode(uint16_t mode, bool clear) {
    if (mode == 0x03) {
        card.mode = VideoMode::Text3;
        card.width = 720, card.height = 400, card.bytes_per_line = 160;
        card.timing = kTextTiming;
    } else {
        if (!VbeModeSupported(mode)) return false;
        const VbeMode* m = FindVbeMode(mode);
        card.mode = m->mode;
        card.width = m->width, card.height = m->height, card.bytes_per_line = m->width;
        card.timing = kVbeTiming;
    }
    // The default colours go in through the DAC's own ports, all 256 entries.
    const auto& palette = card.mode == VideoMode::Text3 ? kEgaPalette : kVgaPalette;
    DacWriteIndex(0);
    for (uint8_t component : palette) DacWriteData(component);
    if (clear) {
        // The text page shares the display memory: a graphics mode set wipes it too.
        card.vram.Clear(kDisplayMemoryBytes);
        const bool text = card.mode == VideoMode::Text3;
        for (size_t i = 0; i < card.text.size(); i += 2) {
            card.text[i] = text ? 0x20 : 0x00;
            card.text[i + 1] = text ? 0x07 : 0x00;
        }
    }
    card.attribute_palette = kAttributePalette;
    LoadRomFont(0);
    card.screen_on = true;
    card.cursor_shape = 0x0607;
    card.cursor_position.fill(0);
    card.window_position.fill(0);
    DacReadIndex(0);
    card.mode_start_ns = Now();
    card.last_status = -1;
    card.status_repeats = 0;
    RetraceScheduleChanged();
    RemapVideoPages();
    return true;
}

int64_t RetraceStart(int64_t k) {
    return card.mode_start_ns + int64_t(Wide(k) * card.timing.period_num / card.timing.period_den);
}

int64_t NextRetraceIndex(int64_t time_ns) {
    const int64_t since = time_ns - card.mode_start_ns;
    if (since < 0) return 1;
    int64_t k = int64_t(Wide(since) * card.timing.period_den / card.timing.period_num);
    while (RetraceStart(k) <= time_ns) ++k;   // at most a step or two past the estimate
    return std::max<int64_t>(k, 1);
}

WindowMapping CurrentWindow() {
    WindowMapping w;
    if (card.mode == VideoMode::Text3 || !card.profile->vbe) return w;
    const CardAnswers& p = *card.profile;
    const uint32_t granularity = uint32_t(p.granularity_kb) * 1024;
    w.bytes = uint32_t(p.window_kb) * 1024;
    auto base = [&](int window) { return uint32_t(card.window_position[window]) * granularity; };
    // Window A first: it is the one a single-window card has.
    if (p.window_a_attributes & 2) {
        w.read = card.vram.data() + base(0);
    } else if (p.window_b_attributes & 2) {
        w.read = card.vram.data() + base(1);
    }
    if (p.window_a_attributes & 4) {
        w.write = card.vram.data() + base(0);
    } else if (p.window_b_attributes & 4) {
        w.write = card.vram.data() + base(1);
    }
    return w;
}

}  // namespace pc::detail

namespace pc {
namespace {

using namespace detail;

uint8_t InputStatus(int64_t time_ns) {
    const int64_t k = NextRetraceIndex(time_ns) - 1;   // the last retrace at or before now
    if (k < 1) return 0;
    return time_ns < RetraceStart(k) + card.timing.retrace_ns ? 0x09 : 0x00;
}

int64_t NextStatusEdge(int64_t time_ns) {
    const int64_t next = NextRetraceIndex(time_ns);
    const int64_t k = next - 1;
    if (k >= 1) {
        const int64_t end = RetraceStart(k) + card.timing.retrace_ns;
        if (time_ns < end) return end;
    }
    return RetraceStart(next);
}

}  // namespace

uint8_t In(uint16_t port) {
    Spend(cost::kPortNs);
    VideoCard& card = Card();
    uint8_t value = 0xFF;
    switch (port) {
    case 0x3C8:
        value = card.dac_write_index;
        break;
    case 0x3C9:
        value = DacReadData();
        break;
    case 0x3DA: {
        value = InputStatus(Now());
        // A loop that keeps seeing the same value waits for the next edge:
        // from its third read on the clock jumps there (fast) or sleeps until
        // it (real). Two reads in a row still see the value as it is.
        if (value == card.last_status && card.status_repeats >= 2) {
            AdvanceTo(NextStatusEdge(Now()));
            value = InputStatus(Now());
        }
        card.status_repeats = value == card.last_status ? card.status_repeats + 1 : 1;
        card.last_status = value;
        break;
    }
    default:
        break;
    }
    if (Tracing()) TracePort(TraceEvent::Kind::PortIn, port, value);
    return value;
}

void Out(uint16_t port, uint8_t value) {
    if (Tracing()) TracePort(TraceEvent::Kind::PortOut, port, value);
    Spend(cost::kPortNs);
    switch (port) {
    case 0x3C7: DacReadIndex(value); break;
    case 0x3C8: DacWriteIndex(value); break;
    case 0x3C9: DacWriteData(value); break;
    default: break;
    }
}

}  // namespace pc
