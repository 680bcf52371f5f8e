// window_probe.cpp -- video driver and GPU probing, and the renderer's choice
#include "host/window_probe.h"

// SDL_syswm.h before sdl_library.h, whose names stand for pointers.
#include <SDL_syswm.h>
#if VELMORA_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>
#endif

#include "host/sdl_library.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

namespace host {

namespace {

// Video drivers that put a window on a screen a person sees. SDL can fall
// back to drivers that draw nowhere (offscreen, dummy); those do not count.
constexpr std::string_view kRealDrivers[] = {"x11", "wayland", "kmsdrm", "directfb",
                                             "rpi", "vivante", "windows", "cocoa"};

bool EnvSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// The drivers worth trying here, best first. SDL on its own would try them
// all and then fall back to one that draws off screen; trying Wayland with
// no session also prints libwayland's complaint on standard error.
std::string CandidateDrivers() {
    std::string list;
    if (EnvSet("DISPLAY")) list += "x11,";
    if (EnvSet("WAYLAND_DISPLAY")) list += "wayland,";
    // At a Linux console, with no display server, the screen itself.
    const char* terminal = isatty(STDIN_FILENO) ? ttyname(STDIN_FILENO) : nullptr;
    if (list.empty() && terminal && std::strncmp(terminal, "/dev/tty", 8) == 0 &&
        std::isdigit(static_cast<unsigned char>(terminal[8]))) {
        list += "kmsdrm,";
    }
    if (!list.empty()) list.pop_back();
    return list;
}

// Whether the host has a graphics device that OpenGL can run on.
bool HasGpu() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
    }
    return std::filesystem::exists("/dev/nvidia0", ec);
}

bool IsRealDriver(std::string_view name) {
    for (std::string_view real : kRealDrivers) {
        if (name.size() == real.size() &&
            std::equal(name.begin(), name.end(), real.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            return true;
        }
    }
    return false;
}

#if VELMORA_X11
// The libX11 calls used here, from the library SDL2's X11 driver loads
// (velmora.EXE is not linked against it); nullptr when it is not there.
struct X11Calls {
    decltype(&::XGetWindowProperty) get_window_property = nullptr;
    decltype(&::XInternAtom) intern_atom = nullptr;
    decltype(&::XFree) free = nullptr;
    decltype(&::XSetErrorHandler) set_error_handler = nullptr;
};

const X11Calls* X11() {
    static const X11Calls calls = [] {
        X11Calls found;
        if (void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL)) {
            found.get_window_property = reinterpret_cast<decltype(found.get_window_property)>(
                dlsym(library, "XGetWindowProperty"));
            found.intern_atom = reinterpret_cast<decltype(found.intern_atom)>(dlsym(library, "XInternAtom"));
            found.free = reinterpret_cast<decltype(found.free)>(dlsym(library, "XFree"));
            found.set_error_handler =
                reinterpret_cast<decltype(found.set_error_handler)>(dlsym(library, "XSetErrorHandler"));
        }
        return found;
    }();
    return calls.get_window_property && calls.intern_atom && calls.free && calls.set_error_handler ? &calls : nullptr;
}

// SDL wakes its event loop by an XSendEvent to the window over a second
// connection of its own; the server may take that event after the window's
// destruction on the first, and Xlib's default handler would then end the
// process over a wake-up nobody waits for any more. Every other error goes on
// to the handler before this one.
XErrorHandler previous_error_handler = nullptr;

int IgnoreLateWakeUp(Display* display, XErrorEvent* error) {
    if (error->request_code == X_SendEvent && error->error_code == BadWindow) return 0;
    return previous_error_handler ? previous_error_handler(display, error) : 0;
}

// Once, before SDL's X11 driver starts: SDL takes the handler it finds as
// the one to call after its own, and puts it back as it closes its
// connections, before the second one, where the late error arrives.
void InstallX11ErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (const X11Calls* x11 = X11()) previous_error_handler = x11->set_error_handler(IgnoreLateWakeUp);
    });
}

// The 32-bit items of a property of `window` of the given type, at most
// `most`; none when it has no such property.
std::vector<unsigned long> Property32(const X11Calls& x11, Display* display, ::Window window, Atom property,
                                      Atom type, long most) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (x11.get_window_property(display, window, property, 0, most, False, type, &actual, &format, &count, &left,
                                &data) == Success &&
        actual == type && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data) x11.free(data);
    return items;
}

// One window id held by a property of `window`, as a window manager sets
// _NET_SUPPORTING_WM_CHECK; 0 when there is none.
::Window WindowProperty(const X11Calls& x11, Display* display, ::Window window, Atom property) {
    const std::vector<unsigned long> items = Property32(x11, display, window, property, XA_WINDOW, 1);
    return items.size() == 1 ? ::Window(items[0]) : 0;
}

// EWMH: a running window manager names its check window on the root and on
// that window itself, and lists the states it handles in _NET_SUPPORTED.
bool X11ManagerDoesFullscreen(const X11Calls& x11, Display* display) {
    const ::Window root = DefaultRootWindow(display);
    const Atom check = x11.intern_atom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const ::Window manager = WindowProperty(x11, display, root, check);
    if (manager == 0 || WindowProperty(x11, display, manager, check) != manager) return false;
    const Atom supported = x11.intern_atom(display, "_NET_SUPPORTED", False);
    const Atom fullscreen = x11.intern_atom(display, "_NET_WM_STATE_FULLSCREEN", False);
    const std::vector<unsigned long> atoms = Property32(x11, display, root, supported, XA_ATOM, 4096);
    return std::find(atoms.begin(), atoms.end(), fullscreen) != atoms.end();
}
#endif

}  // namespace

bool VideoMayStart(std::string& why) {
    if (EnvSet("SDL_VIDEODRIVER") || !CandidateDrivers().empty()) return true;
    why = "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
}

bool StartVideo(std::string& why) {
    const bool named = EnvSet("SDL_VIDEODRIVER");   // a driver the user names is tried as named
    const std::string drivers = named ? "" : CandidateDrivers();
    if (!VideoMayStart(why)) return false;
    if (!LoadSdl(why)) return false;
#if VELMORA_X11
    if (EnvSet("DISPLAY")) InstallX11ErrorHandler();
#endif
    // The command line handles Ctrl+C at the terminal itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!named) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = std::string("no display to open a window on (") + SDL_GetError() + ")";
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string_view name = driver ? driver : "";
    if (IsRealDriver(name)) return true;
    why = "no display to open a window on (SDL's video driver \"" + std::string(name) +
          "\" draws off screen)";
    SDL_Quit();
    return false;
}

SDL_Renderer* CreateRenderer(SDL_Window* window, std::string& why) {
    if (!EnvSet("SDL_RENDER_DRIVER") && !HasGpu()) {
        // OpenGL here would be a CPU rasterizer: a tenth of a second to load,
        // a core to run. SDL's own renderer draws straight into shared memory.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    }
    // Vsync where the host offers it: a present that waits for it blocks
    // only the window's thread.
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) why = std::string("cannot draw in the window (") + SDL_GetError() + ")";
    return renderer;
}

bool WindowManagerDoesFullscreen(SDL_Window* window) {
#if VELMORA_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const X11Calls* x11 = nullptr;
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && (x11 = X11())) {
        return X11ManagerDoesFullscreen(*x11, info.info.x11.display);
    }
#else
    (void)window;
#endif
    return true;   // Wayland and the console: the compositor or SDL itself
}

}  // namespace host
