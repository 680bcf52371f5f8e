// window_bare.cpp -- a bare SDL presenting loop, the yardstick for the window's host CPU: every
// retrace it converts a whole 8-bit frame and presents it as the window does (host::WindowCanvas)
#include "bench/window_bare.h"

#include "host/sdl_library.h"
#include <time.h>

#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "host/window_canvas.h"
#include "host/window_view.h"

namespace bench {

namespace {

// User and system time of the whole process, so work that a render driver does on threads of its
// own here is counted too.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

bool RunBareLoop(double seconds, double hz, const std::string& renderer, BareLoopFigures& figures,
                 std::string& error) {
    if (!host::LoadSdl(error)) return false;
    // Without this hint SDL turns SIGINT into a quit event, which the loop below would discard,
    // and Ctrl-C would not end the run. Hints are set before SDL starts video.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!renderer.empty()) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, renderer.c_str());
        // Keeps SDL from showing the software renderer's surface through an accelerated texture,
        // which would spoil the comparison.
        if (renderer == "software") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_Rect usable{};
    int scale = 1;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) scale = host::OpeningScale(usable.w, usable.h);
    SDL_Window* window = SDL_CreateWindow("bare loop", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          640 * scale, 480 * scale, SDL_WINDOW_RESIZABLE);
    // Vsync is preferred but not required; sleep_until paces the loop either way.
    SDL_Renderer* drawer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
    if (window && !drawer) drawer = SDL_CreateRenderer(window, -1, 0);
    if (!drawer) {
        // Read before the clean-up, whose SDL calls could replace the message.
        error = SDL_GetError();
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(drawer, &info);
    figures.renderer = info.name ? info.name : "";

    // Two 8-bit pictures to alternate, so every frame is converted and uploaded anew.
    std::vector<uint8_t> pictures[2];
    for (int p = 0; p < 2; ++p) {
        pictures[p].resize(640 * 480);
        // Unsigned arithmetic wraps and the cast keeps bits 13 to 20: pixel 1 is 4 in the first
        // picture and 187 in the second.
        for (int i = 0; i < 640 * 480; ++i) pictures[p][size_t(i)] = uint8_t((i * (p ? 2654435761u : 40503u)) >> 13);
    }
    std::array<uint32_t, 256> colours;
    for (int i = 0; i < 256; ++i) colours[size_t(i)] = uint32_t(i) * 0x010203u;
    pc::Frame frame;
    frame.width = 640;
    frame.height = 480;
    frame.pixels.resize(640 * 480);
    std::vector<uint8_t> every_row;
    {
        // The enclosing block ends the canvas before the renderer it draws with is destroyed.
        host::WindowCanvas canvas(drawer, (info.flags & SDL_RENDERER_SOFTWARE) != 0);
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::nanoseconds(int64_t(1e9 / hz));
        const auto start = Clock::now();
        const double cpu_start = ProcessCpuSeconds();
        size_t presents = 0;
        // Due times step from the start, not from the last present, so a late frame is caught up
        // instead of shifting the rest. The period is cut to whole nanoseconds: 1 s at 50 Hz gives
        // 50 presents, but at 60 Hz 61, as 60 x 16,666,666 ns falls just short of a second.
        for (auto due = start; due - start < std::chrono::duration<double>(seconds); due += period) {
            std::this_thread::sleep_until(due);
            SDL_Event event;
            // Events are drained and dropped, so closing the window does not stop the measurement.
            while (SDL_PollEvent(&event)) {}
            const std::vector<uint8_t>& picture = pictures[presents % 2];
            for (size_t i = 0; i < picture.size(); ++i) frame.pixels[i] = colours[picture[i]];
            every_row.assign(480, 1);
            canvas.Draw(frame, every_row, host::Scale::Fit);
            ++presents;
        }
        // Taken before the teardown, which therefore does not count.
        figures.cpu_seconds = ProcessCpuSeconds() - cpu_start;
        figures.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
        figures.presents = presents;
    }
    SDL_DestroyRenderer(drawer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

}  // namespace bench
