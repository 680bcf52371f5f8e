// window_probe.h -- whether this host can show a window, and which renderer draws it; used by window.cpp
//
// SDL on its own would try every video driver and fall back to one that
// draws nowhere, and would pick OpenGL where only a CPU rasterizer runs it.
// These choose before SDL does.
#pragma once

#include <string>

struct SDL_Window;
struct SDL_Renderer;

namespace host {

// Whether a driver that shows a window may be here: SDL_VIDEODRIVER names
// one, or there is a display or a Linux console for one. Known before SDL2 is
// loaded, so a host without any is told so without a thread or a library.
bool VideoMayStart(std::string& why);

// Loads SDL2 and starts its video with a driver that shows a window to a
// person (X11, Wayland, the Linux console); false and a one-line reason when
// SDL2 cannot be loaded or there is no such driver.
// SDL_VIDEODRIVER, when set, is tried as named. On X11 an error handler goes
// in first, so that SDL's last wake-up reaching a closed window is no error.
bool StartVideo(std::string& why);

// A renderer for the window: vsync where the host offers it, SDL's software
// renderer when there is no GPU (unless SDL_RENDER_DRIVER names one).
// nullptr and a one-line reason when none can be made.
SDL_Renderer* CreateRenderer(SDL_Window* window, std::string& why);

// Whether a window manager (or compositor) puts the window full screen when
// SDL asks it to. On X11 without one, nobody does, though SDL then draws as
// if it had: the window must cover the screen itself.
bool WindowManagerDoesFullscreen(SDL_Window* window);

}  // namespace host
