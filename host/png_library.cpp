// png_library.cpp -- libpng from its shared library, loaded at the first PNG written
#define VELMORA_PNG_LIBRARY_ITSELF
#include "host/png_library.h"

#include "host/shared_library.h"

namespace host {

PngFunctions png_library;

namespace {

SharedLibrary library("libpng", {"libpng16.so.16", "libpng16.so"}, [](SharedLibrary& lib) {
#define VELMORA_PNG_RESOLVE(name) lib.Get(png_library.name, #name);
    VELMORA_PNG_FUNCTIONS(VELMORA_PNG_RESOLVE)
#undef VELMORA_PNG_RESOLVE
});

}  // namespace

bool LoadPng(std::string& why) { return library.Load(why); }

}  // namespace host
