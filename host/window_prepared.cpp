// window_prepared.cpp -- WindowAvailable opens the window early and hidden; MakeWindow shows that one
//
// SDL and the renderer take a while to start and must start only once: the
// window WindowAvailable opened waits here until MakeWindow takes it.
#include <memory>
#include <mutex>

#include "host/front_end.h"
#include "host/sdl_library.h"
#include "host/window_start.h"

namespace host {

namespace {

struct {
    std::mutex lock;
    std::unique_ptr<StartedWindow> window;
} prepared;

}  // namespace

bool WindowBuiltIn() { return true; }

bool WindowLibraryLoads(std::string& why) { return LoadSdl(why); }

bool WindowAvailable(std::string& why) {
    std::lock_guard guard(prepared.lock);
    if (prepared.window) return true;
    prepared.window = StartWindow(why);
    return prepared.window != nullptr;
}

std::unique_ptr<FrontEnd> MakeWindow(const WindowOptions& options, std::string& error) {
    std::unique_ptr<StartedWindow> window;
    {
        std::lock_guard guard(prepared.lock);
        window = std::move(prepared.window);
    }
    if (!window) window = StartWindow(error);
    if (!window) return nullptr;
    window->Show(options);
    return window;
}

}  // namespace host
