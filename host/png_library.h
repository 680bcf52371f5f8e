// png_library.h -- libpng from its shared library, loaded at the first PNG written; png.cpp includes this
// instead of <png.h>
//
// Each libpng function png.cpp calls is listed; its name stands for the
// pointer LoadPng fills, as with SDL2 (sdl_library.h), so the calls read as
// plain libpng and one not listed fails to link. png_jmpbuf is libpng's
// macro over png_set_longjmp_fn.
#pragma once

#include <png.h>

#include <string>

#define VELMORA_PNG_FUNCTIONS(X)                                                                   \
    X(png_create_info_struct) X(png_create_write_struct) X(png_destroy_write_struct) X(png_error)  \
    X(png_get_error_ptr) X(png_get_io_ptr) X(png_longjmp) X(png_set_IHDR) X(png_set_longjmp_fn)    \
    X(png_set_write_fn) X(png_write_end) X(png_write_info) X(png_write_row)

namespace host {

struct PngFunctions {
#define VELMORA_PNG_POINTER(name) decltype(&::name) name = nullptr;
    VELMORA_PNG_FUNCTIONS(VELMORA_PNG_POINTER)
#undef VELMORA_PNG_POINTER
};
extern PngFunctions png_library;

// Loads the library and its functions, once; false and a one-line reason
// when it cannot be. Thread-safe.
bool LoadPng(std::string& why);

}  // namespace host

#ifndef VELMORA_PNG_LIBRARY_ITSELF
#define png_create_info_struct host::png_library.png_create_info_struct
#define png_create_write_struct host::png_library.png_create_write_struct
#define png_destroy_write_struct host::png_library.png_destroy_write_struct
#define png_error host::png_library.png_error
#define png_get_error_ptr host::png_library.png_get_error_ptr
#define png_get_io_ptr host::png_library.png_get_io_ptr
#define png_longjmp host::png_library.png_longjmp
#define png_set_IHDR host::png_library.png_set_IHDR
#define png_set_longjmp_fn host::png_library.png_set_longjmp_fn
#define png_set_write_fn host::png_library.png_set_write_fn
#define png_write_end host::png_library.png_write_end
#define png_write_info host::png_library.png_write_info
#define png_write_row host::png_library.png_write_row
#endif
