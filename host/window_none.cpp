// window_none.cpp -- the window front end when the program is built without SDL2
#include "host/front_end.h"
#include "host/program_name.h"

namespace host {

bool WindowBuiltIn() { return false; }

bool WindowLibraryLoads(std::string& why) {
    why = "this " + ProgramName() + " was built without window support (SDL2)";
    return false;
}

bool WindowAvailable(std::string& why) {
    why = "this " + ProgramName() + " was built without window support (SDL2)";
    return false;
}

std::unique_ptr<FrontEnd> MakeWindow(const WindowOptions&, std::string& error) {
    WindowAvailable(error);
    return nullptr;
}

}  // namespace host
