// gif_library.h -- giflib from its shared library, loaded when a .gif recording starts; record_gif.cpp
// includes this instead of <gif_lib.h>
//
// Each giflib function record_gif.cpp calls is listed; its name stands for
// the pointer LoadGif fills, as with SDL2 (sdl_library.h).
#pragma once

#include <gif_lib.h>

#include <string>

#define VELMORA_GIF_FUNCTIONS(X)                                                                         \
    X(EGifCloseFile) X(EGifGCBToExtension) X(EGifOpenFileHandle) X(EGifPutExtension) X(EGifPutExtensionBlock) \
    X(EGifPutExtensionLeader) X(EGifPutExtensionTrailer) X(EGifPutImageDesc) X(EGifPutLine)                \
    X(EGifPutScreenDesc) X(EGifSetGifVersion) X(GifErrorString) X(GifFreeMapObject) X(GifMakeMapObject)

namespace host {

struct GifFunctions {
#define VELMORA_GIF_POINTER(name) decltype(&::name) name = nullptr;
    VELMORA_GIF_FUNCTIONS(VELMORA_GIF_POINTER)
#undef VELMORA_GIF_POINTER
};
extern GifFunctions gif_library;

// Loads the library and its functions, once; false and a one-line reason
// when it cannot be. Thread-safe.
bool LoadGif(std::string& why);

}  // namespace host

#ifndef VELMORA_GIF_LIBRARY_ITSELF
#define EGifCloseFile host::gif_library.EGifCloseFile
#define EGifGCBToExtension host::gif_library.EGifGCBToExtension
#define EGifOpenFileHandle host::gif_library.EGifOpenFileHandle
#define EGifPutExtension host::gif_library.EGifPutExtension
#define EGifPutExtensionBlock host::gif_library.EGifPutExtensionBlock
#define EGifPutExtensionLeader host::gif_library.EGifPutExtensionLeader
#define EGifPutExtensionTrailer host::gif_library.EGifPutExtensionTrailer
#define EGifPutImageDesc host::gif_library.EGifPutImageDesc
#define EGifPutLine host::gif_library.EGifPutLine
#define EGifPutScreenDesc host::gif_library.EGifPutScreenDesc
#define EGifSetGifVersion host::gif_library.EGifSetGifVersion
#define GifErrorString host::gif_library.GifErrorString
#define GifFreeMapObject host::gif_library.GifFreeMapObject
#define GifMakeMapObject host::gif_library.GifMakeMapObject
#endif
