// sdl_library.cpp -- SDL2 from its shared library, loaded when the first window opens
#define VELMORA_SDL_LIBRARY_ITSELF
#include "host/sdl_library.h"

#include "host/shared_library.h"

namespace host {

SdlFunctions sdl;

namespace {

// The runtime library's name on Linux, and the development link to it.
SharedLibrary library("SDL2", {"libSDL2-2.0.so.0", "libSDL2-2.0.so"}, [](SharedLibrary& lib) {
#define VELMORA_SDL_RESOLVE(name) lib.Get(sdl.name, #name);
    VELMORA_SDL_FUNCTIONS(VELMORA_SDL_RESOLVE)
    VELMORA_SDL_RESOLVE(SDL_GetWindowWMInfo)
#undef VELMORA_SDL_RESOLVE
});

}  // namespace

bool SdlLoaded() { return library.Loaded(); }

bool LoadSdl(std::string& why) { return library.Load(why); }

}  // namespace host
