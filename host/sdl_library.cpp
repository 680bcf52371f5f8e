// sdl_library.cpp -- SDL2 from its shared library, loaded when the first window opens
#define VELMORA_SDL_LIBRARY_ITSELF
#include "host/sdl_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace host {

namespace {

// The runtime library's name on Linux, and the development link to it.
constexpr const char* kLibraryNames[] = {"libSDL2-2.0.so.0", "libSDL2-2.0.so"};

struct {
    std::once_flag once;
    std::atomic<bool> loaded{false};
    std::string why;
} library;

void Load() {
    void* handle = nullptr;
    for (const char* name : kLibraryNames) {
        handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle) break;
        if (library.why.empty()) library.why = dlerror();
    }
    if (!handle) {
        library.why = "SDL2 cannot be loaded (" + library.why + ")";
        return;
    }
#define VELMORA_SDL_RESOLVE(name)                                                          \
    sdl.name = reinterpret_cast<decltype(sdl.name)>(dlsym(handle, #name));                 \
    if (!sdl.name) {                                                                       \
        library.why = "SDL2 cannot be loaded (" #name " is missing from " + std::string(kLibraryNames[0]) + ")"; \
        return;                                                                            \
    }
    VELMORA_SDL_FUNCTIONS(VELMORA_SDL_RESOLVE)
    VELMORA_SDL_RESOLVE(SDL_GetWindowWMInfo)
#undef VELMORA_SDL_RESOLVE
    library.loaded = true;
}

}  // namespace

SdlFunctions sdl;

bool SdlLoaded() { return library.loaded.load(); }

bool LoadSdl(std::string& why) {
    std::call_once(library.once, Load);
    if (!library.loaded) why = library.why;
    return library.loaded;
}

}  // namespace host
