// late_request.c -- loaded into velmora.EXE by window_close.sh (LD_PRELOAD): a request
// on SDL's second X connection that the server takes after the window is destroyed
//
// SDL wakes its event loop by an XSendEvent to the window over a second
// connection (its request display, the second one the process opens). The
// server may take that event after the window's destruction on the first:
// here it always does. VELMORA_LATE_REQUEST names the request: "send" (the
// wake-up event, a ClientMessage) or "map" (XMapWindow, an error the program
// must not ignore). Its error reaches the program when that connection is
// next read, at the latest as SDL closes it.
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

// libX11 as SDL2 has loaded it (not in the global scope when velmora.EXE loads SDL2 itself).
static void* X11(void) {
    static void* library;
    if (!library) library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    return library;
}

static Display* opened[2];
static int opened_count;

Display* XOpenDisplay(const char* name) {
    Display* (*real)(const char*) = (Display * (*)(const char*)) dlsym(X11(), "XOpenDisplay");
    Display* display = real(name);
    if (display && opened_count < 2) opened[opened_count++] = display;
    return display;
}

int XDestroyWindow(Display* display, Window window) {
    int (*real)(Display*, Window) = (int (*)(Display*, Window))dlsym(X11(), "XDestroyWindow");
    int (*sync)(Display*, Bool) = (int (*)(Display*, Bool))dlsym(X11(), "XSync");
    int (*flush)(Display*) = (int (*)(Display*))dlsym(X11(), "XFlush");
    const int result = real(display, window);
    Display* second = opened_count == 2 && display == opened[0] ? opened[1] : NULL;
    const char* request = getenv("VELMORA_LATE_REQUEST");
    if (!second || !request) return result;
    sync(display, False);   // the window is gone at the server
    if (strcmp(request, "send") == 0) {
        Status (*send)(Display*, Window, Bool, long, XEvent*) =
            (Status(*)(Display*, Window, Bool, long, XEvent*))dlsym(X11(), "XSendEvent");
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.display = second;
        event.xclient.window = window;
        event.xclient.format = 8;
        send(second, window, False, NoEventMask, &event);
    } else if (strcmp(request, "map") == 0) {
        int (*map)(Display*, Window) = (int (*)(Display*, Window))dlsym(X11(), "XMapWindow");
        map(second, window);
    }
    flush(second);
    return result;
}
