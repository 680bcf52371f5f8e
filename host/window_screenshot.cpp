// window_screenshot.cpp -- screenshot names: the local time, and a number when that is taken
#include "host/window_screenshot.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

namespace host {

std::string ScreenshotName(std::set<std::string>& taken) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    for (int attempt = 1;; ++attempt) {
        char name_text[64];
        if (attempt == 1) std::snprintf(name_text, sizeof name_text, "velmora-%s.png", stamp);
        else std::snprintf(name_text, sizeof name_text, "velmora-%s-%d.png", stamp, attempt);
        const std::string name = name_text;
        std::error_code ec;
        if (!taken.count(name) && !std::filesystem::exists(name, ec)) {
            taken.insert(name);
            return name;
        }
    }
}

}  // namespace host
