// window_screenshot.h -- the names of the screenshots Ctrl+F5 takes in the window; used by window.cpp
#pragma once

#include <set>
#include <string>

namespace host {

// velmora-YYYYMMDD-HHMMSS.png (local time) in the current directory, or
// velmora-YYYYMMDD-HHMMSS-N.png when that is taken: never a file that exists
// nor a name in `taken`, which the new name joins.
std::string ScreenshotName(std::set<std::string>& taken);

}  // namespace host
