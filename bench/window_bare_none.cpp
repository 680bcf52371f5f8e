// window_bare_none.cpp -- the bare loop when the program is built without SDL2
#include "bench/window_bare.h"

namespace bench {

bool RunBareLoop(double, double, const std::string&, BareLoopFigures&, std::string& error) {
    error = "built without window support (SDL2)";
    return false;
}

}  // namespace bench
