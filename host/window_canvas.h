// window_canvas.h -- the window's texture and how a frame is put on screen; used by window.cpp and
// by the bare SDL loop the benchmark holds the window against
#pragma once

#include "host/sdl_library.h"

#include <cstdint>
#include <vector>

#include "host/front_end.h"
#include "pc/virtual/machine.h"

namespace host {

// Keeps a streaming texture equal to the frames drawn, uploading the rows
// that changed. With SDL's software renderer at a whole multiple, the pixels
// are repeated while uploading (cheaper than SDL's stretching). Each Draw
// fills the borders around the picture, copies the texture into place and
// presents. SDL's software renderer draws into the window's own surface,
// which keeps its pixels from one present to the next: at a whole multiple
// only the changed rows are copied there, until the window is resized,
// exposed or reset (Repaint).
class WindowCanvas {
public:
    WindowCanvas(SDL_Renderer* renderer, bool software) : renderer_(renderer), software_(software) {}
    ~WindowCanvas();
    WindowCanvas(const WindowCanvas&) = delete;
    WindowCanvas& operator=(const WindowCanvas&) = delete;

    // The texture's pixels are lost (a reset render target): the next Draw uploads every row.
    void Invalidate() { whole_upload_ = true; Repaint(); }
    // The window's pixels are lost (resized, exposed): the next Draw copies the whole picture.
    void Repaint() { whole_copy_ = true; }
    // Uploads the rows marked in `changed` (one byte per row, cleared here;
    // every row when the texture is new or lost), then presents. An empty
    // frame presents black.
    void Draw(const pc::Frame& frame, std::vector<uint8_t>& changed, Scale scale);

private:
    // The runs of rows uploaded, [first, end) each.
    struct Rows {
        int first, end;
    };
    void Upload(const pc::Frame& frame, std::vector<uint8_t>& changed, int factor, std::vector<Rows>& runs);
    void UploadRows(const pc::Frame& frame, int first, int end, int factor);

    SDL_Renderer* renderer_;
    bool software_;
    SDL_Texture* texture_ = nullptr;
    int texture_width_ = 0, texture_height_ = 0;
    int uploaded_factor_ = 0;
    bool whole_upload_ = true;
    bool whole_copy_ = true;
    SDL_Rect copied_view_{};   // where the last whole copy put the picture
    std::vector<Rows> runs_;
};

}  // namespace host
