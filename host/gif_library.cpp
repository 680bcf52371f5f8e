// gif_library.cpp -- giflib from its shared library, loaded when a .gif recording starts
#define VELMORA_GIF_LIBRARY_ITSELF
#include "host/gif_library.h"

#include "host/shared_library.h"

namespace host {

GifFunctions gif_library;

namespace {

SharedLibrary library("giflib", {"libgif.so.7", "libgif.so"}, [](SharedLibrary& lib) {
#define VELMORA_GIF_RESOLVE(name) lib.Get(gif_library.name, #name);
    VELMORA_GIF_FUNCTIONS(VELMORA_GIF_RESOLVE)
#undef VELMORA_GIF_RESOLVE
});

}  // namespace

bool LoadGif(std::string& why) { return library.Load(why); }

}  // namespace host
