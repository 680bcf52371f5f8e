// window_bare.cpp -- a bare SDL presenting loop, the yardstick for the window's host CPU
#include "bench/window_bare.h"

#include <SDL.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "host/window_view.h"

namespace bench {

namespace {

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

bool RunBareLoop(double seconds, double hz, const std::string& renderer, BareLoopFigures& figures,
                 std::string& error) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!renderer.empty()) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, renderer.c_str());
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
    SDL_Renderer* drawer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
    if (window && !drawer) drawer = SDL_CreateRenderer(window, -1, 0);
    SDL_Texture* texture = drawer ? SDL_CreateTexture(drawer, SDL_PIXELFORMAT_RGB888,
                                                      SDL_TEXTUREACCESS_STREAMING, 640, 480)
                                  : nullptr;
    if (!texture) {
        error = SDL_GetError();
        if (drawer) SDL_DestroyRenderer(drawer);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(drawer, &info);
    figures.renderer = info.name ? info.name : "";

    // Two pictures to alternate, so every upload carries new pixels.
    std::vector<uint32_t> pictures[2];
    for (int p = 0; p < 2; ++p) {
        pictures[p].resize(640 * 480);
        for (int i = 0; i < 640 * 480; ++i) pictures[p][size_t(i)] = uint32_t(i * (p ? 2654435761u : 40503u));
    }
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(int64_t(1e9 / hz));
    const auto start = Clock::now();
    const double cpu_start = ProcessCpuSeconds();
    size_t presents = 0;
    for (auto due = start; due - start < std::chrono::duration<double>(seconds); due += period) {
        std::this_thread::sleep_until(due);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {}
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
            const std::vector<uint32_t>& picture = pictures[presents % 2];
            for (int y = 0; y < 480; ++y) {
                std::memcpy(static_cast<uint8_t*>(pixels) + size_t(y) * size_t(pitch),
                            picture.data() + size_t(y) * 640, 640 * sizeof(uint32_t));
            }
            SDL_UnlockTexture(texture);
        }
        int width = 0, height = 0;
        SDL_GetRendererOutputSize(drawer, &width, &height);
        const host::ViewRect view = host::PlaceView(width, height, 640, 480, host::Scale::Fit);
        const SDL_Rect target{view.x, view.y, view.width, view.height};
        SDL_RenderClear(drawer);
        SDL_RenderCopy(drawer, texture, nullptr, &target);
        SDL_RenderPresent(drawer);
        ++presents;
    }
    figures.cpu_seconds = ProcessCpuSeconds() - cpu_start;
    figures.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.presents = presents;
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(drawer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

}  // namespace bench
