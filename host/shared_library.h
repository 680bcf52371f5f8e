// shared_library.h -- a shared library opened when first used, and the functions taken from it
//
// velmora.EXE links none of the libraries that only some runs use (SDL2 for
// a window, libpng for screenshots, giflib for .gif recordings): a run that
// ends at once would otherwise spend a fifth of its time loading them. Each
// has a table of function pointers that its first use fills through this.
#pragma once

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace host {

class SharedLibrary {
public:
    // what: the library as a reason names it ("libpng"); names: its runtime
    // file first, then others to try; resolve: takes each function with Get.
    SharedLibrary(const char* what, std::initializer_list<const char*> names, void (*resolve)(SharedLibrary&))
        : what_(what), names_(names), resolve_(resolve) {}

    // Opens it and takes its functions, once (thread-safe); false and a
    // one-line reason ("libpng cannot be loaded (...)") when it cannot be.
    bool Load(std::string& why);
    // Whether Load has succeeded (never loads).
    bool Loaded();

    // For resolve: the function `name` into `slot`; a missing one fails Load.
    template <class F>
    void Get(F*& slot, const char* name) {
        slot = reinterpret_cast<F*>(Symbol(name));
    }

private:
    void Open();
    void* Symbol(const char* name);

    const char* what_;
    std::vector<const char*> names_;
    void (*resolve_)(SharedLibrary&);
    std::once_flag once_;
    void* handle_ = nullptr;
    std::atomic<bool> loaded_{false};
    std::string why_;   // written once, inside once_
};

}  // namespace host
