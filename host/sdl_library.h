// sdl_library.h -- SDL2 from its shared library, loaded when the first window opens; the window's
// files include this instead of <SDL.h>
//
// velmora.EXE is not linked against SDL2: a headless run would otherwise load
// it and the forty libraries behind it (audio, X11, Wayland, D-Bus) at every
// start, several times the cost of the rest of a short run. Each SDL function
// the window calls is listed here; its name stands for the pointer LoadSdl
// fills (as SDL's own dynamic API does), so the calls read as plain SDL, and a
// call to one not listed fails to link.
#pragma once

#include <SDL.h>

#include <string>

#define VELMORA_SDL_FUNCTIONS(X)                                                                   \
    X(SDL_CreateRenderer) X(SDL_CreateTexture) X(SDL_CreateWindow) X(SDL_Delay)                    \
    X(SDL_DestroyRenderer) X(SDL_DestroyTexture) X(SDL_DestroyWindow) X(SDL_GetCurrentVideoDriver) \
    X(SDL_GetDisplayBounds) X(SDL_GetDisplayUsableBounds) X(SDL_GetError) X(SDL_GetRendererInfo)   \
    X(SDL_GetRendererOutputSize) X(SDL_GetWindowDisplayIndex) X(SDL_GetWindowFlags)                \
    X(SDL_GetWindowPosition) X(SDL_GetWindowSize) X(SDL_InitSubSystem) X(SDL_LockTexture)          \
    X(SDL_PollEvent) X(SDL_PushEvent) X(SDL_Quit) X(SDL_QuitSubSystem) X(SDL_RaiseWindow)          \
    X(SDL_RegisterEvents) X(SDL_RenderClear) X(SDL_RenderCopy) X(SDL_RenderFillRect)               \
    X(SDL_RenderPresent) X(SDL_SetHint) X(SDL_SetRenderDrawColor) X(SDL_SetTextureScaleMode)       \
    X(SDL_SetWindowFullscreen) X(SDL_SetWindowMinimumSize) X(SDL_SetWindowPosition)                \
    X(SDL_SetWindowSize) X(SDL_SetWindowTitle) X(SDL_ShowCursor) X(SDL_ShowWindow)                 \
    X(SDL_UnlockTexture) X(SDL_WaitEvent)

namespace host {

struct SdlFunctions {
#define VELMORA_SDL_POINTER(name) decltype(&::name) name = nullptr;
    VELMORA_SDL_FUNCTIONS(VELMORA_SDL_POINTER)
#undef VELMORA_SDL_POINTER
    // From SDL_syswm.h, which brings X11's macros (None, Status): only
    // window_probe.cpp includes it, before this header.
    SDL_bool (*SDL_GetWindowWMInfo)(SDL_Window*, struct SDL_SysWMinfo*) = nullptr;
};
extern SdlFunctions sdl;

// Loads the library and its functions, once; false and a one-line reason
// (naming the library) when it cannot be. Thread-safe.
bool LoadSdl(std::string& why);
// Whether LoadSdl has loaded it (never loads it).
bool SdlLoaded();

}  // namespace host

#ifndef VELMORA_SDL_LIBRARY_ITSELF
#define SDL_CreateRenderer host::sdl.SDL_CreateRenderer
#define SDL_CreateTexture host::sdl.SDL_CreateTexture
#define SDL_CreateWindow host::sdl.SDL_CreateWindow
#define SDL_Delay host::sdl.SDL_Delay
#define SDL_DestroyRenderer host::sdl.SDL_DestroyRenderer
#define SDL_DestroyTexture host::sdl.SDL_DestroyTexture
#define SDL_DestroyWindow host::sdl.SDL_DestroyWindow
#define SDL_GetCurrentVideoDriver host::sdl.SDL_GetCurrentVideoDriver
#define SDL_GetDisplayBounds host::sdl.SDL_GetDisplayBounds
#define SDL_GetDisplayUsableBounds host::sdl.SDL_GetDisplayUsableBounds
#define SDL_GetError host::sdl.SDL_GetError
#define SDL_GetRendererInfo host::sdl.SDL_GetRendererInfo
#define SDL_GetRendererOutputSize host::sdl.SDL_GetRendererOutputSize
#define SDL_GetWindowDisplayIndex host::sdl.SDL_GetWindowDisplayIndex
#define SDL_GetWindowFlags host::sdl.SDL_GetWindowFlags
#define SDL_GetWindowPosition host::sdl.SDL_GetWindowPosition
#define SDL_GetWindowSize host::sdl.SDL_GetWindowSize
#define SDL_GetWindowWMInfo host::sdl.SDL_GetWindowWMInfo
#define SDL_InitSubSystem host::sdl.SDL_InitSubSystem
#define SDL_LockTexture host::sdl.SDL_LockTexture
#define SDL_PollEvent host::sdl.SDL_PollEvent
#define SDL_PushEvent host::sdl.SDL_PushEvent
#define SDL_Quit host::sdl.SDL_Quit
#define SDL_QuitSubSystem host::sdl.SDL_QuitSubSystem
#define SDL_RaiseWindow host::sdl.SDL_RaiseWindow
#define SDL_RegisterEvents host::sdl.SDL_RegisterEvents
#define SDL_RenderClear host::sdl.SDL_RenderClear
#define SDL_RenderCopy host::sdl.SDL_RenderCopy
#define SDL_RenderFillRect host::sdl.SDL_RenderFillRect
#define SDL_RenderPresent host::sdl.SDL_RenderPresent
#define SDL_SetHint host::sdl.SDL_SetHint
#define SDL_SetRenderDrawColor host::sdl.SDL_SetRenderDrawColor
#define SDL_SetTextureScaleMode host::sdl.SDL_SetTextureScaleMode
#define SDL_SetWindowFullscreen host::sdl.SDL_SetWindowFullscreen
#define SDL_SetWindowMinimumSize host::sdl.SDL_SetWindowMinimumSize
#define SDL_SetWindowPosition host::sdl.SDL_SetWindowPosition
#define SDL_SetWindowSize host::sdl.SDL_SetWindowSize
#define SDL_SetWindowTitle host::sdl.SDL_SetWindowTitle
#define SDL_ShowCursor host::sdl.SDL_ShowCursor
#define SDL_ShowWindow host::sdl.SDL_ShowWindow
#define SDL_UnlockTexture host::sdl.SDL_UnlockTexture
#define SDL_WaitEvent host::sdl.SDL_WaitEvent
#endif
