// show_fixture.h -- a program file with a resource block, a temporary folder
// as the DOS drive to start the show on, and a machine to run it on
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pc/virtual/machine.h"
#include "pc_fixture.h"
#include "show/resource_base.h"
#include "test_support.h"

namespace show_test {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;

// The picture the fixture file carries: no pixel uses index 255 (the ticker's ink).
inline uint8_t PicturePixel(int x, int y) { return uint8_t((x * 3 + y * 5) % 250); }

// The picture's colour table: distinct 8-bit components over the whole range.
inline void PictureColour(int i, uint8_t& r, uint8_t& g, uint8_t& b) {
    r = uint8_t(i);
    g = uint8_t(255 - i);
    b = uint8_t((i * 7) & 0xFF);
}

// A 640 x 480 GIF87a stream with a 256-entry global colour table, made with giflib.
inline std::vector<uint8_t> MakePictureGif(uint8_t (*pixel)(int, int) = PicturePixel) {
    std::vector<uint8_t> out;
    auto write = [](GifFileType* gif, const GifByteType* bytes, int count) {
        auto* sink = static_cast<std::vector<uint8_t>*>(gif->UserData);
        sink->insert(sink->end(), bytes, bytes + count);
        return count;
    };
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write, &error);
    if (!gif) throw std::runtime_error("EGifOpen failed");
    EGifSetGifVersion(gif, false);
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    for (int i = 0; i < 256; ++i) {
        PictureColour(i, map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    }
    bool ok = EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> row(kWidth);
    for (int y = 0; ok && y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) row[x] = pixel(x, y);
        ok = EGifPutLine(gif, row.data(), kWidth) == GIF_OK;
    }
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok) throw std::runtime_error("GIF encoding failed");
    return out;
}

// The four sections; message holds the text as shown (the file stores it complemented).
struct ResourceBlock {
    std::vector<uint8_t> glyphs = std::vector<uint8_t>(5120);
    std::vector<uint8_t> cycle = std::vector<uint8_t>(768);
    std::vector<uint8_t> message = std::vector<uint8_t>(765, ' ');
    std::vector<uint8_t> picture;

    // A program file: code stand-in up to the base, then the block.
    std::vector<uint8_t> File(size_t base = kDefaultResourceBase) const {
        std::vector<uint8_t> file(base + glyphs.size() + cycle.size() + message.size() + picture.size(), 0x90);
        file[0] = 'M';
        file[1] = 'Z';
        uint8_t* at = file.data() + base;
        for (const auto* section : {&glyphs, &cycle, &message, &picture}) {
            for (uint8_t c : *section) *at++ = section == &message ? uint8_t(~c) : c;
        }
        return file;
    }
};

// Every glyph a distinct pattern; cycle entry k = (k % 64, (k * 2) % 64, 63 - k % 64).
inline ResourceBlock TypicalBlock() {
    ResourceBlock block;
    for (int c = 0; c < 256; ++c) {
        for (int r = 0; r < 20; ++r) block.glyphs[20 * c + r] = uint8_t(c ^ (r * 37));
    }
    for (int k = 0; k < 256; ++k) {
        block.cycle[3 * k] = uint8_t(k % 64);
        block.cycle[3 * k + 1] = uint8_t((k * 2) % 64);
        block.cycle[3 * k + 2] = uint8_t(63 - k % 64);
    }
    const std::string text = "Hello from the ticker.\r\nSecond line.";
    std::copy(text.begin(), text.end(), block.message.begin());
    block.message.back() = 26;
    block.picture = MakePictureGif();
    return block;
}

// A fresh folder as the machine's DOS drive, removed with the object; the
// working directory stays where it is.
class TempDrive {
public:
    const std::filesystem::path& Dir() const { return dir_.path; }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        test_support::WriteBytes(dir_.path / name, bytes);
    }

    // `config` with this folder as its drive.
    pc::MachineConfig Config(pc::MachineConfig config = {}) const {
        config.drive = dir_.path.string();
        return config;
    }

private:
    test_support::TempDir dir_{"show"};
};

// Powers the machine on and runs the program to its end, watched by `sink`
// when given; the exit code.
inline int RunOn(const pc::MachineConfig& config, const std::function<void()>& program,
                 pc::FrameSink* sink = nullptr, pc_test::Ending ending = pc_test::Ending::BodyReturns) {
    pc::PowerOn(config);
    if (sink) pc::AddFrameSink(sink);
    const int exit_code = pc_test::RunBody(program, ending);
    if (sink) pc::RemoveFrameSink(sink);
    return exit_code;
}

// A sink that calls `on_retrace` at every vertical retrace.
class RetraceHook : public pc::FrameSink {
public:
    explicit RetraceHook(std::function<void(uint64_t)> on_retrace) : on_retrace_(std::move(on_retrace)) {}
    void OnRetrace(uint64_t frame_number, int64_t time_ns) override {
        (void)time_ns;
        on_retrace_(frame_number);
    }

private:
    std::function<void(uint64_t)> on_retrace_;
};

// The INT 10h calls of a trace, registers on entry.
inline std::vector<pc::Regs> Int10Calls(const std::vector<pc::TraceEvent>& trace) {
    std::vector<pc::Regs> calls;
    for (const pc::TraceEvent& e : trace) {
        if (e.kind == pc::TraceEvent::Kind::Int10) calls.push_back(e.regs);
    }
    return calls;
}

inline pc::MachineConfig Card(const std::string& name) {
    pc::MachineConfig config;
    config.card = name;
    return config;
}

// Row `row` of the text page as characters, trailing blanks cut.
inline std::string TextRow(int row) {
    const auto page = pc::TextPage();
    std::string line;
    for (int column = 0; column < 80; ++column) line.push_back(char(page[(row * 80 + column) * 2]));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Frames per second of the 640 x 480 modes, as a period in nanoseconds.
inline constexpr int64_t kVbeFrameNs = 1'000'000'000LL * 1001 / 60000;

}  // namespace show_test
