// page.cpp -- the browser front end: the machine in a page, frames to its canvas, keys from it
//
// Built only with emscripten. The page (player.html) puts a show file at
// /velmora.EXE and hands over the URL's options as a command line; this side
// runs the show and hands every frame to the page with its virtual time.
// The page draws, in each animation frame, the newest frame whose time its
// clock has reached; the machine runs up to two frames ahead of the wall clock
// so that the frame is there in time. Waits sleep through emscripten_sleep
// (ASYNCIFY), which gives the browser control back; nothing else sleeps, so
// the picture decoder needs no instrumentation.
//
// The page is called only from here (EM_JS), never into while the machine
// sleeps: keys, hidden-tab changes and a new show wait in the page's queue.
// While the Pause key holds the machine, the card's scan-out frames go to the
// page to be drawn at once (a text cursor blinks on), and the page says so.
#include <emscripten.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/key_script.h"
#include "host/rounds.h"
#include "host/keys.h"
#include "host/options.h"
#include "host/web/page_keys.h"
#include "pc/machine.h"
#include "show/resource_base.h"
#include "show/run_show.h"

namespace {

constexpr const char* kShowPath = "/velmora.EXE";
constexpr int64_t kAheadNs = 2 * 1'000'000'000LL * 1001 / 60000;   // two 640 x 480 frames: late timers do not show
constexpr int kReplaced = -1000;                                 // powered off for another show
constexpr size_t kRingFrames = 4;

// clang-format off
EM_JS(void, PageFrame, (const uint8_t* rgba, int width, int height, double number, double time_ms, double wall_ms), {
    Module.player.frame(rgba, width, height, number, time_ms, wall_ms);
});
EM_JS(int, PageTakeKey, (char* code, int size), { return Module.player.takeKey(code, size); });
EM_JS(int, PageNewShowWaiting, (), { return Module.player.newShowWaiting() ? 1 : 0; });
EM_JS(int, PageHidden, (), { return document.hidden ? 1 : 0; });
EM_JS(void, PageOwnKey, (int which), { Module.player.ownKey(which); });
EM_JS(void, PageTyped, (int word), { Module.player.typed(word); });
EM_JS(void, PagePaused, (int paused), { Module.player.paused(paused !== 0); });
EM_JS(int, PageTakeShow, (char* args, int size), { return Module.player.takeShow(args, size); });
EM_JS(void, PageEnded, (int exit_code, const char* message), {
    Module.player.ended(exit_code, UTF8ToString(message));
});
// clang-format on

// 0x00RRGGBB words to the canvas's R, G, B, A bytes.
// WebAssembly is little-endian: the canvas's bytes R, G, B, A are the word 0xAABBGGRR.
void ToRgba(const pc::Frame& frame, std::vector<uint32_t>& out) {
    out.resize(frame.pixels.size());
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        const uint32_t p = frame.pixels[i];
        out[i] = 0xFF000000u | (p & 0x00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
    }
}

class PageSink final : public pc::FrameSink {
public:
    PageSink(bool real, std::vector<pc::Keystroke> end_keys) : real_(real), end_keys_(std::move(end_keys)) {}

    void OnRetrace(uint64_t frame_number, int64_t time_ns) override {
        Present(frame_number, time_ns, false);
        TakeHostInput();
    }
    void OnIdle(int64_t) override { TakeHostInput(); }
    void OnHeldFrame() override {
        Present(pc::FramesShown(), pc::NowNs(), true);
        TakeHostInput();
    }

    // The screen as the program left it.
    void PresentFinal() { Present(pc::FramesShown(), pc::NowNs(), false); }

    bool Replaced() const { return replaced_; }

private:
    // now: drawn at once (the page's clock stands at its time), as a held frame must be.
    void Present(uint64_t frame_number, int64_t time_ns, bool now) {
        pc::RenderFrame(frame_);
        std::vector<uint32_t>& slot = ring_[next_slot_];
        next_slot_ = (next_slot_ + 1) % kRingFrames;
        ToRgba(frame_, slot);
        const double wall_ms = !real_ ? -1 : now ? double(time_ns) / 1e6 : double(pc::WallClockNs()) / 1e6;
        PageFrame(reinterpret_cast<const uint8_t*>(slot.data()), frame_.width, frame_.height, double(frame_number),
                  double(time_ns) / 1e6, wall_ms);
    }

    void TakeHostInput() {
        char code[32];
        for (int bits; (bits = PageTakeKey(code, sizeof code)) >= 0;) {
            const std::optional<int> key = host::KeyCodeOfDomCode(code);
            if (!key) continue;
            const host::KeyMods mods = host::ModsOfPageBits(unsigned(bits));
            if (const host::WindowKey own = host::WindowOwnKey(*key, mods); own != host::WindowKey::None) {
                PageOwnKey(own == host::WindowKey::ToggleFullscreen ? 1 : 2);
                continue;
            }
            const std::optional<pc::Keystroke> keystroke = host::MapKey(*key, mods);
            // One by one: a Pause among them holds the machine, and the next key only resumes it.
            if (keystroke && (pc::Paused() || host::EndKeysAllow(end_keys_, *keystroke))) {
                pc::PushKey(*keystroke);
                PageTyped(keystroke->ctrl_break ? -1 : keystroke->pause ? -2 : keystroke->scan << 8 | keystroke->ascii);
            }
        }
        if (pc::Paused() != paused_) {
            paused_ = pc::Paused();
            PagePaused(paused_);
        }
        if (PageHidden()) {
            pc::PauseWallClock();
        } else {
            pc::ResumeWallClock();
        }
        if (!replaced_ && PageNewShowWaiting()) {
            replaced_ = true;
            pc::RequestPowerOff(kReplaced, "");
        }
    }

    bool real_;
    std::vector<pc::Keystroke> end_keys_;
    bool paused_ = false;
    bool replaced_ = false;
    pc::Frame frame_;
    std::array<std::vector<uint32_t>, kRingFrames> ring_;
    size_t next_slot_ = 0;
};

std::vector<std::string_view> SplitArgs(const std::string& line) {
    std::vector<std::string_view> args;
    size_t begin = 0;
    while (begin < line.size()) {
        const size_t end = std::min(line.find('\n', begin), line.size());
        if (end > begin) args.emplace_back(line.data() + begin, end - begin);
        begin = end + 1;
    }
    return args;
}

// With stdio, not iostreams: the page is smaller without them.
std::vector<uint8_t> ReadShowFile() {
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(kShowPath, "rb")) {
        uint8_t chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(file);
    }
    return bytes;
}

// One show from its file to its end; the exit code, or kReplaced.
int Play(const std::string& arg_lines) {
    const std::vector<std::string_view> args = SplitArgs(arg_lines);
    const host::CommandLine line = host::ParseCommandLine(args);
    if (line.action != host::Action::Run) {
        PageEnded(host::kExitUsage, line.action == host::Action::Fail ? line.error.c_str() : "not an option here");
        return host::kExitUsage;
    }
    const FoundBaseMarks marks = FindBaseMarks(ReadShowFile());
    if (marks.count != 1 || marks.cut_off || marks.packed == 0) {
        PageEnded(2, "this file is not a show that velmora-pack made (no resource block behind a base mark)");
        return 2;
    }
    SetResourceBase(marks.base);

    const host::Options& o = line.options;
    pc::MachineConfig config;
    config.card = o.card;
    config.heap_bytes = o.heap_bytes;
    config.speed = o.speed.value_or(pc::Speed::Real);
    config.args = o.show_args;
    config.until_ns = o.until_ns.value_or(-1);
    config.sleep = [](int64_t ns) { emscripten_sleep(unsigned((ns + 999'999) / 1'000'000)); };
    config.ahead_ns = kAheadNs;
    PageSink sink(config.speed == pc::Speed::Real, o.window.end_keys);
    host::KeyScript script(o.keys, config.speed == pc::Speed::Real);

    // ?loop as --loop natively, until the page is left or a new show replaces this one.
    const int exit_code = host::RunRounds(config, o.loop, [&](int64_t start_ns) {
        script.Arm(start_ns);
        pc::AddFrameSink(&sink);
        pc::AddFrameSink(&script);
    }, [] { RunShow(); });
    pc::RemoveFrameSink(&script);
    pc::RemoveFrameSink(&sink);
    if (sink.Replaced()) return kReplaced;
    sink.PresentFinal();
    PageEnded(exit_code, "");
    return exit_code;
}

}  // namespace

int main() {
    std::string args(4096, '\0');
    for (;;) {
        // The page has a show when it has read one from itself, a file picked or dropped, or "play again".
        int length;
        while ((length = PageTakeShow(args.data(), int(args.size()))) < 0) emscripten_sleep(20);
        Play(std::string(args.data(), size_t(length)));
    }
}
