// window_screenshot.cpp -- screenshot names: the local time, and a number when that is taken
#include "host/window_screenshot.h"

#include <ctime>

namespace host {

std::string ScreenshotStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}

std::string ScreenshotName(const std::string& stamp, int attempt) {
    std::string name = "velmora-";
    name += stamp;
    if (attempt > 1) {
        name += '-';
        name += std::to_string(attempt);
    }
    name += ".png";
    return name;
}

}  // namespace host
