// window_start.h -- the SDL window, started hidden and shown later; between window.cpp and window_prepared.cpp
#pragma once

#include <memory>
#include <string>

#include "host/front_end.h"

namespace host {

// A window that exists, hidden, while its renderer starts on the window's own
// thread; Show puts it on screen, after which the machine may run.
class StartedWindow : public FrontEnd {
public:
    virtual void Show(const WindowOptions& options) = 0;
};

// Returns once the window exists, hidden; nullptr and a one-line reason when
// no window can be opened here.
std::unique_ptr<StartedWindow> StartWindow(std::string& error);

}  // namespace host
