// window_view.cpp -- the picture's place in the window
#include "host/window_view.h"

#include <algorithm>
#include <cstdint>

namespace host {

namespace {
constexpr int kTitleBarRoom = 48;   // pixels kept free for the window's decoration
}

ViewSize DisplaySize(int frame_width, int frame_height) {
    if (frame_width <= 0 || frame_height <= 0) return {};
    // Only the width sets the shape: 320 x 200 gives 320 x 240.
    return {frame_width, frame_width * 3 / 4};
}

ViewRect PlaceView(int window_width, int window_height, int frame_width, int frame_height,
                   Scale scale) {
    const ViewSize shown = DisplaySize(frame_width, frame_height);
    if (window_width <= 0 || window_height <= 0 || shown.width <= 0) return {};
    int width = 0, height = 0;
    // The tighter direction decides; 0 means the window is smaller than the display size, and the
    // fit below takes over.
    const int whole = std::min(window_width / shown.width, window_height / shown.height);
    if (scale == Scale::Integer && whole >= 1) {
        width = whole * shown.width;
        height = whole * shown.height;
    } else if (int64_t(window_width) * shown.height <= int64_t(window_height) * shown.width) {
        width = window_width;
        // The width limits here: a 1000 x 1000 window shows 640 x 480 as 1000 x 750, at y = 125.
        // The 64-bit products keep the comparison exact and free of overflow.
        height = int(int64_t(window_width) * shown.height / shown.width);
    } else {
        height = window_height;
        // The height limits: 1920 x 1080 gives 1440 x 1080, at x = 240.
        width = int(int64_t(window_height) * shown.width / shown.height);
    }
    // Division can round a side down to 0 in a very thin window.
    width = std::max(width, 1);
    height = std::max(height, 1);
    return {(window_width - width) / 2, (window_height - height) / 2, width, height};
}

bool WholePixels(const ViewRect& view, int frame_width, int frame_height) {
    // 720 x 400 text in a 1440 x 1080 view fails, as 1080 % 400 is 280.
    return frame_width > 0 && frame_height > 0 && view.width % frame_width == 0 &&
           view.height % frame_height == 0;
}

int OpeningScale(int usable_width, int usable_height) {
    // Doubling needs 1280 x 1008 usable pixels.
    return (usable_width >= 2 * 640 && usable_height >= 2 * 480 + kTitleBarRoom) ? 2 : 1;
}

}  // namespace host
