// show_times.cpp -- how long a show's fade-in and one run of its message take, from the show's own code
#include "tools/pack/show_times.h"

#include <algorithm>
#include <filesystem>

#include "display/bank.h"
#include "display/vesa.h"
#include "display/video_services.h"
#include "effects/fades.h"
#include "effects/scroller.h"
#include "pc/virtual/machine.h"
#include "picture/picture.h"
#include "show/loaders.h"
#include "show/resource_base.h"
#include "show/run_show.h"

namespace pack {
namespace {

constexpr uint8_t kShowModeSelector = 1;

constexpr uint8_t kLitComponent = 252;   // 63 in the colour registers, which no entry holds before the fade-in

// The time of the first retrace that shows the screen in the show's mode: the
// fade-in's first frame; and of the first frame to show each palette entry
// lit, while every entry's colour is kLitComponent.
class FirstShownFrame : public pc::FrameSink {
public:
    void OnRetrace(uint64_t, int64_t time_ns) override {
        if (time_ns_ < 0) {
            const pc::MachineState state = pc::State();
            if (!state.screen_on || state.mode == pc::VideoMode::Text3) return;
            time_ns_ = time_ns;
            const auto dac = pc::DacRegisters();
            std::copy_n(dac.begin() + 3 * 255, 3, entry_255_before_.begin());
        }
        const auto dac = pc::DacRegisters();
        while (lit_ < 256 && dac[3 * lit_] == 63 && dac[3 * lit_ + 1] == 63 && dac[3 * lit_ + 2] == 63) {
            lit_ns_[lit_++] = time_ns - time_ns_;
        }
    }
    int64_t time_ns_ = -1;
    std::array<int64_t, 256> lit_ns_{};   // from the first frame
    std::array<uint8_t, 3> entry_255_before_{};
    int lit_ = 0;
};

struct Pacing {
    int64_t fade_in_ns = 0;
    double frame_ns = 0;   // one retrace of the show's mode
    std::array<int64_t, 256> lit_ns{};
    std::array<uint8_t, 3> entry_255_before{};
};

// The show's start as RunShow makes it, up to the ticker's first frame, and then 1000 ticker frames.
Pacing MeasurePacing() {
    constexpr int kFramesTimed = 1000;
    pc::PowerOn(pc::MachineConfig{});
    FirstShownFrame first;
    pc::AddFrameSink(&first);
    Pacing pacing;
    for (int i = 0; i < 256; ++i) PictureColours[i] = {kLitComponent, kLitComponent, kLitComponent};
    pc::RunProgram([&] {
        DisplayInit();
        PictureInit();
        if (!DetectVesa()) return;
        SetVesaMode(kShowModeSelector);
        SetRefresh(0);
        FadeIn();
        WaitRetrace();   // the ticker composes its first frame and waits for it
        const int64_t ticker_start = pc::NowNs();
        pacing.fade_in_ns = ticker_start - first.time_ns_;
        for (int i = 0; i < kFramesTimed; ++i) WaitRetrace();
        pacing.frame_ns = double(pc::NowNs() - ticker_start) / kFramesTimed;
    });
    pc::RemoveFrameSink(&first);
    pacing.lit_ns = first.lit_ns_;
    pacing.entry_255_before = first.entry_255_before_;
    return pacing;
}

const Pacing& ShowPacing() {
    static const Pacing pacing = MeasurePacing();
    return pacing;
}

}  // namespace

FadeInSight MeasureFadeInSight(std::span<const uint8_t> pixels, std::span<const uint8_t, 768> palette) {
    const Pacing& pacing = ShowPacing();
    std::array<bool, 256> used{};
    for (uint8_t p : pixels) used[p] = true;
    FadeInSight sight;
    for (int i = 255; i >= 0 && sight.last_entry < 0; --i) {
        if (!used[i]) continue;
        bool changes = false;
        for (int c = 0; c < 3; ++c) {
            const uint8_t before = i == 255 ? pacing.entry_255_before[c] : 0;
            changes |= (palette[3 * i + c] >> 2) != before;
        }
        if (changes) sight = {pacing.lit_ns[i] / 1e9, i};
    }
    return sight;
}

ShowTimes MeasureShowTimes(std::span<const uint8_t, 765> message_section) {
    const Pacing& pacing = ShowPacing();
    uint8_t stored[765];
    std::copy(message_section.begin(), message_section.end(), stored);
    LayOutMessage(stored);
    ShowTimes times;
    times.fade_in_s = pacing.fade_in_ns / 1e9;
    times.message_length = MessageLength;
    times.message_frames = MessageRunFrames();
    times.message_run_s = pacing.frame_ns * times.message_frames / 1e9;
    return times;
}

std::optional<double> MeasureTickerStart(const std::string& path, uint32_t base) {
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(path, ec);
    if (ec) return std::nullopt;
    pc::MachineConfig config;
    config.drive = file.parent_path().string();
    config.program_file = kProgramFile;
    config.program_path = file.string();
    pc::PowerOn(config);
    const uint32_t built_base = ResourceBase();
    SetResourceBase(base);
    std::optional<double> start;
    pc::RunProgram([&] {
        StartShow();
        WaitRetrace();   // the ticker's first frame
        start = pc::NowNs() / 1e9;
    });
    SetResourceBase(built_base);
    return start;
}

}  // namespace pack
