// window_canvas.cpp -- the window's texture and how a frame is put on screen
#include "host/window_canvas.h"

#include <algorithm>
#include <cstring>

#include "host/window_view.h"

namespace host {

namespace {
// Draw places the picture, picks a repeat factor, has Upload bring the texture up to date, then
// copies either the changed rows or the whole picture and presents. Upload must come before the
// copy, because it fills runs_ with the row ranges a partial copy uses. Two flags carry lost state
// from call to call: whole_upload_ sends every row to the texture, and whole_copy_ redraws the
// borders and the whole picture.
constexpr int kMaxRepeat = 8;   // beyond this SDL stretches (a 5120 x 3840 screen)
}

WindowCanvas::~WindowCanvas() {
    if (texture_) SDL_DestroyTexture(texture_);
}

void WindowCanvas::UploadRows(const pc::Frame& frame, int first, int end, int factor) {
    const int width = frame.width * factor;
    const SDL_Rect rect{0, first * factor, width, (end - first) * factor};
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, &rect, &pixels, &pitch) != 0) return;
    uint8_t* const out = static_cast<uint8_t*>(pixels);
    const size_t row_bytes = size_t(width) * sizeof(uint32_t);
    for (int y = first; y < end; ++y) {
        const uint32_t* in = frame.pixels.data() + size_t(y) * size_t(frame.width);
        // The locked memory starts at row first, not at the texture's top, and pitch is in bytes
        // and may exceed row_bytes.
        uint8_t* top = out + size_t(y - first) * size_t(factor) * size_t(pitch);
        if (factor == 1) {
            std::memcpy(top, in, row_bytes);
            continue;
        }
        uint32_t* row = reinterpret_cast<uint32_t*>(top);
        for (int x = 0; x < frame.width; ++x) {
            for (int k = 0; k < factor; ++k) *row++ = in[x];
        }
        // The row is widened once, and its remaining factor - 1 lines are plain copies of that
        // result.
        for (int k = 1; k < factor; ++k) std::memcpy(top + size_t(k) * size_t(pitch), top, row_bytes);
    }
    SDL_UnlockTexture(texture_);
}

void WindowCanvas::Upload(const pc::Frame& frame, std::vector<uint8_t>& changed, int factor,
                          std::vector<Rows>& runs) {
    runs.clear();
    const int width = frame.width * factor, height = frame.height * factor;
    // When creation fails, the sizes become 0 and the marks in changed stay set, so the next call
    // tries again and loses no rows.
    if (!texture_ || texture_width_ != width || texture_height_ != height) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
        texture_width_ = texture_ ? width : 0;
        texture_height_ = texture_ ? height : 0;
        if (!texture_) return;
        whole_upload_ = true;
    }
    // An equal texture size does not prove equal contents: 320 x 200 at factor 2 and 640 x 400 at
    // factor 1 both need 640 x 400.
    if (factor != uploaded_factor_) whole_upload_ = true;
    changed.resize(size_t(frame.height), 0);
    if (whole_upload_) std::fill(changed.begin(), changed.end(), uint8_t(1));
    // Each run of changed rows in one lock.
    for (int y = 0; y < frame.height;) {
        if (!changed[size_t(y)]) {
            ++y;
            continue;
        }
        // Marks 0 1 1 0 1 give the runs [1, 3) and [4, 5), cleared as they are passed.
        int end = y;
        while (end < frame.height && changed[size_t(end)]) changed[size_t(end++)] = 0;
        UploadRows(frame, y, end, factor);
        runs.push_back({y, end});
        y = end;
    }
    uploaded_factor_ = factor;
    whole_upload_ = false;
}

void WindowCanvas::Draw(const pc::Frame& frame, std::vector<uint8_t>& changed, Scale scale) {
    // UploadRows reads width * height pixels unchecked, so a shorter buffer counts as no frame.
    const bool has_frame = frame.width > 0 && frame.height > 0 &&
                           frame.pixels.size() >= size_t(frame.width) * size_t(frame.height);
    int out_width = 0, out_height = 0;
    SDL_GetRendererOutputSize(renderer_, &out_width, &out_height);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    if (!has_frame) {
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
        // Black has replaced the picture, so copying only changed rows next time would leave the
        // rest black.
        whole_copy_ = true;
        return;
    }
    const ViewRect view = PlaceView(out_width, out_height, frame.width, frame.height, scale);
    const bool whole = WholePixels(view, frame.width, frame.height);
    int factor = 1;
    // Repeating needs the same whole multiple on both axes; otherwise factor stays 1 and SDL
    // scales. A view 9 times the frame clamps to 8, which fails one_to_one below and takes the
    // whole copy.
    if (software_ && whole && view.width / frame.width == view.height / frame.height) {
        factor = std::clamp(view.width / frame.width, 1, kMaxRepeat);
    }
    Upload(frame, changed, factor, runs_);
    const SDL_Rect target{view.x, view.y, view.width, view.height};
    const bool same_place = target.x == copied_view_.x && target.y == copied_view_.y &&
                            target.w == copied_view_.w && target.h == copied_view_.h;
    const bool one_to_one = texture_ && texture_width_ == view.width && texture_height_ == view.height;
    if (software_ && one_to_one && same_place && !whole_copy_) {
        for (const Rows& run : runs_) {
            const SDL_Rect from{0, run.first * factor, texture_width_, (run.end - run.first) * factor};
            const SDL_Rect to{view.x, view.y + run.first * factor, from.w, from.h};
            SDL_RenderCopy(renderer_, texture_, &from, &to);
        }
        SDL_RenderPresent(renderer_);
        return;
    }
    // The picture covers its place: only the borders around it need black.
    const SDL_Rect borders[] = {
        {0, 0, out_width, view.y},
        {0, view.y + view.height, out_width, out_height - view.y - view.height},
        {0, view.y, view.x, view.height},
        {view.x + view.width, view.y, out_width - view.x - view.width, view.height},
    };
    // The fill uses the black set at the top of Draw; a side without a border has zero or negative
    // size and is skipped.
    for (const SDL_Rect& border : borders) {
        if (border.w > 0 && border.h > 0) SDL_RenderFillRect(renderer_, &border);
    }
    if (texture_) {
        // Nearest keeps pixels sharp at whole multiples, while linear evens out the unequal pixel
        // widths of other scales.
        SDL_SetTextureScaleMode(texture_, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    } else {
        SDL_RenderFillRect(renderer_, &target);
    }
    SDL_RenderPresent(renderer_);
    whole_copy_ = false;
    copied_view_ = target;
}

}  // namespace host
