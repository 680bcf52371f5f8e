// window_screenshot.h -- the names of the screenshots Ctrl+F5 takes in the window; used by window.cpp
#pragma once

#include <string>

namespace host {

// The local time now as YYYYMMDD-HHMMSS.
std::string ScreenshotStamp();

// velmora-STAMP.png in the current directory for the first attempt,
// velmora-STAMP-N.png for attempt N after it; the screenshot takes the first
// name that is free (WriteNewPng).
std::string ScreenshotName(const std::string& stamp, int attempt);

}  // namespace host
