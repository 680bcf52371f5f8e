// window_view.h -- where the window puts the picture; used by window.cpp and the tests
#pragma once

#include "host/front_end.h"

namespace host {

struct ViewSize {
    int width = 0;
    int height = 0;
};

struct ViewRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The size a frame is meant to be seen at: every mode fills a 4:3 screen, so
// 640 x 480 keeps square pixels and 720 x 400 text is shown as 720 x 540.
ViewSize DisplaySize(int frame_width, int frame_height);

// The frame's place in a window of this size: centred, in its display aspect,
// black borders around. Integer: the largest whole multiple of the display
// size that fits, or Fit when not even one does.
ViewRect PlaceView(int window_width, int window_height, int frame_width, int frame_height,
                   Scale scale);

// Whether the frame's pixels map onto whole blocks of window pixels (then
// they are drawn sharp; anything else is smoothed).
bool WholePixels(const ViewRect& view, int frame_width, int frame_height);

// The multiple of the 640 x 480 screen the window opens at: 2 where the
// usable desktop area has room for it (and a title bar), else 1.
int OpeningScale(int usable_width, int usable_height);

}  // namespace host
