// record_gif.cpp -- .gif recordings through giflib (loaded when one starts)
//
// GIF89a, 640 x 480, looping. Each kept frame stores only the rectangle that
// changed since the last one, with a local colour table of the colours of its
// changed pixels; pixels in the rectangle that did not change use a
// transparent index, so they compress to long runs. Frames are never disposed:
// each one is drawn over what the last left.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/gif_library.h"
#include "host/record.h"

namespace host::record {
namespace {

// Turns machine frames into an animated GIF through giflib. A frame that the clock keeps is scaled
// and compared with the canvas, a copy of what the GIF shows so far; if something changed, the
// changed rectangle becomes the pending frame. That one is written only when the next change, or
// the end, gives its delay, so output runs one frame behind. The file is opened at the first kept
// frame, and Close must be called to write the last frame and commit the file.
constexpr int kMaxDelay = 65535;   // hundredths; the field is 16 bits

// giflib has no text for some codes; the number is reported then.
std::string GifError(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "giflib error " + std::to_string(code);
}

// Colour to palette index for one frame; at most 256 colours.
class ColourIndex {
public:
    // Empties only the slots in use, which is cheaper than refilling all 1024 for a frame of a few
    // colours. It relies on used_ naming every filled slot.
    void Clear() {
        for (uint16_t slot : used_) slots_[slot] = kEmpty;
        used_.clear();
        colours_.clear();
    }
    // -1 once the frame has more than 256 colours.
    int Find(uint32_t colour) {
        // Multiplicative hashing: the top 10 bits of the 32-bit product pick the slot, so colour 1
        // starts at slot 632.
        uint32_t slot = (colour * 2654435761u) >> (32 - kBits);
        // Linear probing. It ends because at most 256 of the 1024 slots are ever filled, so an
        // empty one is always reached.
        while (true) {
            const uint32_t entry = slots_[slot];
            if (entry == kEmpty) break;
            if (colours_[entry & 0xFFFF] == colour) return int(entry & 0xFFFF);
            slot = (slot + 1) & (kSlots - 1);
        }
        // Tested after the search, so a colour already in a full palette is still found.
        if (colours_.size() == 256) return -1;
        slots_[slot] = uint32_t(colours_.size());
        used_.push_back(uint16_t(slot));
        colours_.push_back(colour);
        return int(colours_.size() - 1);
    }
    const std::vector<uint32_t>& Colours() const { return colours_; }

private:
    static constexpr int kBits = 10;
    static constexpr uint32_t kSlots = 1u << kBits;
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    // Filled explicitly, because 0 is a valid palette index and cannot mark an empty slot.
    std::array<uint32_t, kSlots> slots_ = [] {
        std::array<uint32_t, kSlots> a{};
        a.fill(kEmpty);
        return a;
    }();
    std::vector<uint16_t> used_;
    std::vector<uint32_t> colours_;
};

// A frame whose delay is known only once the next frame is chosen.
struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<GifColorType> palette;    // a power of two entries
    int transparent = NO_TRANSPARENT_COLOR;
    std::vector<GifPixelType> indices;
    // Hundredths since the first frame; the next change's time minus this is the delay.
    int64_t start_cs = 0;
};

// Write returns true for frames it leaves out, so false means a real failure.
class GifWriter final : public Writer {
public:
    explicit GifWriter(std::string path) : path_(std::move(path)), file_(path_) {}
    // Cleans up a recording that Close did not end, without committing it. gif_ and fd_ never own
    // the same descriptor, as Open clears fd_ before giflib gets it.
    ~GifWriter() override {
        if (gif_) EGifCloseFile(gif_, nullptr);
        if (fd_ >= 0) close(fd_);
    }

    bool Wants(int64_t time_ns) const override { return clock_.Due(time_ns); }

    bool Prepare(std::string& error) override {
        fd_ = file_.Create(error);
        return fd_ >= 0;
    }

    uint64_t FramesWritten() const override { return frames_written_; }

    bool Write(const pc::Frame& frame, int64_t time_ns, std::string& error) override {
        int64_t cs = 0;
        // The clock counts this frame as taken even if it turns out to show no change.
        if (!clock_.Take(time_ns, cs)) return true;
        if (!gif_ && !Open(error)) return false;
        // gif_ stays set after a failed write, so this flag is what keeps later frames out of the
        // broken stream.
        if (failed_) {
            error = "cannot write " + path_;
            return false;
        }
        ScaleToOutput(frame, scaled_);
        int left, top, right, bottom;
        if (!ChangedRectangle(left, top, right, bottom)) return true;   // the shown frame stays, for longer
        // Flush must come first: Prepare overwrites pending_ and moves the canvas on to the new
        // picture. If the pending frame began at 3, nothing changed at 7 and something did at 10,
        // its delay is 7.
        if (have_pending_ && !Flush(cs - pending_.start_cs, error)) return false;
        Prepare(left, top, right, bottom, cs);
        return true;
    }

    bool Close(int64_t end_ns, std::string& error) override {
        // No frame was ever kept, so there is nothing to finish.
        if (!gif_) return true;
        bool ok = true;
        if (have_pending_) {
            // The last frame lasts until the end of the show, but at least 2 hundredths, the
            // shortest delay that browsers keep to.
            ok = Flush(std::max<int64_t>(2, clock_.Centiseconds(end_ns) - pending_.start_cs), error);
        }
        int code = 0;
        // Done even after a failed flush, since this also frees gif_ and closes the descriptor.
        // The flush's error then stands.
        const bool closed = EGifCloseFile(gif_, &code) == GIF_OK;
        gif_ = nullptr;
        if (ok && !closed) {
            error = "cannot write " + path_ + ": " + GifError(code);
            return false;
        }
        return ok && file_.Commit(error);
    }

private:
    bool Open(std::string& error) {
        // Opened here rather than by giflib, which would make the file private (0600).
        const int fd = fd_ >= 0 ? fd_ : file_.Create(error);
        // The descriptor now belongs to this call, then to giflib; left in fd_, it would be closed
        // twice.
        fd_ = -1;
        if (fd < 0) return false;
        // Must succeed before the first giflib call.
        if (std::string why; !LoadGif(why)) {
            close(fd);
            error = "cannot write " + path_ + ": " + why;
            failed_ = true;
            return false;
        }
        int code = 0;
        gif_ = EGifOpenFileHandle(fd, &code);
        if (!gif_) {
            close(fd);
            error = "cannot write " + path_ + ": " + GifError(code);
            return false;
        }
        // Has to precede the screen descriptor, which writes the version into the header; the
        // extensions need GIF89a.
        EGifSetGifVersion(gif_, true);
        canvas_.assign(size_t(kWidth) * kHeight, 0);
        static const GifByteType kNetscape[] = "NETSCAPE2.0";
        // Sub-block number 1, then a 16-bit loop count of 0, which means without end.
        static const GifByteType kLoopForever[] = {1, 0, 0};
        // The format fixes this order: the loop extension follows the screen descriptor and comes
        // before the first image. No global colour table is given, since each frame brings its
        // own.
        if (EGifPutScreenDesc(gif_, kWidth, kHeight, 8, 0, nullptr) != GIF_OK ||
            EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(gif_, 11, kNetscape) != GIF_OK ||
            EGifPutExtensionBlock(gif_, 3, kLoopForever) != GIF_OK || EGifPutExtensionTrailer(gif_) != GIF_OK) {
            error = "cannot write " + path_ + ": " + GifError(gif_->Error);
            failed_ = true;
            return false;
        }
        return true;
    }

    // The bounding box of the pixels that differ from the canvas; the first frame is all new.
    bool ChangedRectangle(int& left, int& top, int& right, int& bottom) const {
        // The canvas starts as zeros, which is black, so a comparison would find nothing new in a
        // black first frame.
        if (!any_frame_) {
            left = top = 0;
            right = kWidth - 1;
            bottom = kHeight - 1;
            return true;
        }
        // An inverted, empty box: the first differing row replaces all four values, and right
        // stays -1 if there is none.
        left = kWidth, right = -1, top = kHeight, bottom = -1;
        for (int y = 0; y < kHeight; ++y) {
            const uint32_t* a = scaled_.pixels.data() + size_t(y) * kWidth;
            const uint32_t* b = canvas_.data() + size_t(y) * kWidth;
            if (std::equal(a, a + kWidth, b)) continue;
            // The row is known to differ somewhere, so both scans stop inside it without a bounds
            // test. If only columns 100 to 103 differ, they stop at 100 and 103.
            int x0 = 0;
            while (a[x0] == b[x0]) ++x0;
            int x1 = kWidth - 1;
            while (a[x1] == b[x1]) --x1;
            left = std::min(left, x0);
            right = std::max(right, x1);
            top = std::min(top, y);
            bottom = y;
        }
        return right >= 0;
    }

    // Builds pending_ from the rectangle, whose edges are inclusive (columns 8 to 15 are 8 wide),
    // and brings the canvas up to date. It first tries an exact palette of the changed pixels and
    // falls back to a fixed one when the colours do not fit.
    void Prepare(int left, int top, int right, int bottom, int64_t cs) {
        GifFrame& f = pending_;
        f.left = left;
        f.top = top;
        f.width = right - left + 1;
        f.height = bottom - top + 1;
        f.start_cs = cs;
        f.indices.resize(size_t(f.width) * size_t(f.height));
        colours_.Clear();
        bool unchanged_pixels = false, overflow = false;
        for (int y = 0; y < f.height && !overflow; ++y) {
            const uint32_t* src = scaled_.pixels.data() + size_t(top + y) * kWidth + left;
            const uint32_t* old = canvas_.data() + size_t(top + y) * kWidth + left;
            GifPixelType* out = f.indices.data() + size_t(y) * size_t(f.width);
            for (int x = 0; x < f.width; ++x) {
                if (any_frame_ && src[x] == old[x]) {
                    unchanged_pixels = true;
                    out[x] = 0;   // replaced by the transparent index below
                    continue;
                }
                const int index = colours_.Find(src[x]);
                if (index < 0) {
                    overflow = true;
                    break;
                }
                out[x] = GifPixelType(index);
            }
        }
        f.transparent = NO_TRANSPARENT_COLOR;
        if (!overflow) {
            const int count = int(colours_.Colours().size());
            // The transparent index is the one after the last colour: 5 colours use 0 to 4 and
            // leave 5 for it. With 256 colours there is none left in a byte.
            if (unchanged_pixels && count < 256) {
                f.transparent = count;
                for (int y = 0; y < f.height; ++y) {
                    const uint32_t* src = scaled_.pixels.data() + size_t(top + y) * kWidth + left;
                    const uint32_t* old = canvas_.data() + size_t(top + y) * kWidth + left;
                    GifPixelType* out = f.indices.data() + size_t(y) * size_t(f.width);
                    for (int x = 0; x < f.width; ++x)
                        if (src[x] == old[x]) out[x] = GifPixelType(count);
                }
            } else if (unchanged_pixels) {
                // 256 new colours and no index to spare: store the unchanged pixels too.
                for (int y = 0; y < f.height && !overflow; ++y) {
                    const uint32_t* src = scaled_.pixels.data() + size_t(top + y) * kWidth + left;
                    const uint32_t* old = canvas_.data() + size_t(top + y) * kWidth + left;
                    GifPixelType* out = f.indices.data() + size_t(y) * size_t(f.width);
                    for (int x = 0; x < f.width && !overflow; ++x) {
                        if (src[x] != old[x]) continue;
                        const int index = colours_.Find(src[x]);
                        // An unchanged pixel may share a colour already in the palette; only a
                        // further one overflows, and PrepareQuantised then rewrites every index.
                        overflow = index < 0;
                        out[x] = GifPixelType(index);
                    }
                }
            }
        }
        if (overflow) {
            PrepareQuantised();
        } else {
            const int count = int(colours_.Colours().size());
            const int entries = count + (f.transparent != NO_TRANSPARENT_COLOR ? 1 : 0);
            // A GIF colour table has a power of two entries, at least 2: five colours and a
            // transparent index need 6, so 8, the rest black.
            int size = 2;
            while (size < entries) size *= 2;
            f.palette.assign(size_t(size), GifColorType{0, 0, 0});
            for (int i = 0; i < count; ++i) {
                const uint32_t c = colours_.Colours()[size_t(i)];
                f.palette[size_t(i)] = GifColorType{GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c)};
            }
            // The exact palette shows the source colours, so these can be copied. The quantised
            // path stores its own.
            for (int y = 0; y < f.height; ++y)
                std::copy_n(scaled_.pixels.data() + size_t(top + y) * kWidth + left, f.width,
                            canvas_.data() + size_t(top + y) * kWidth + left);
        }
        // Set only now, because the first frame's pixels must all count as new above.
        any_frame_ = true;
        have_pending_ = true;
    }

    // More than 256 colours in one frame, which the machine's 256-entry DAC
    // never gives: a fixed 3-3-2 palette for the whole rectangle.
    void PrepareQuantised() {
        GifFrame& f = pending_;
        f.transparent = NO_TRANSPARENT_COLOR;
        f.palette.resize(256);
        for (int i = 0; i < 256; ++i)
            f.palette[size_t(i)] = GifColorType{GifByteType((i >> 5) * 255 / 7), GifByteType(((i >> 2) & 7) * 255 / 7),
                                               GifByteType((i & 3) * 255 / 3)};
        for (int y = 0; y < f.height; ++y) {
            const uint32_t* src = scaled_.pixels.data() + size_t(f.top + y) * kWidth + f.left;
            uint32_t* shown = canvas_.data() + size_t(f.top + y) * kWidth + f.left;
            GifPixelType* out = f.indices.data() + size_t(y) * size_t(f.width);
            for (int x = 0; x < f.width; ++x) {
                const uint32_t c = src[x];
                // The top 3 bits of red and green and the top 2 of blue: 0xFF8040 gives 7, 4 and
                // 1, so index 224 + 16 + 1 = 241.
                const int index = int(((c >> 21) & 7) << 5 | ((c >> 13) & 7) << 2 | ((c >> 6) & 3));
                out[x] = GifPixelType(index);
                const GifColorType& p = f.palette[size_t(index)];
                // The canvas gets the colour really shown (0xFF9155 for that example), not the
                // source's, so later comparisons are made with what the viewer sees.
                shown[x] = uint32_t(p.Red) << 16 | uint32_t(p.Green) << 8 | p.Blue;
            }
        }
    }

    bool Flush(int64_t delay_cs, std::string& error) {
        // Cleared before writing, so Close does not write a frame that failed a second time.
        have_pending_ = false;
        const GifFrame& f = pending_;
        int64_t delay = delay_cs;
        const int first_delay = int(std::min<int64_t>(delay, kMaxDelay));
        if (!PutFrame(f, first_delay, error)) return false;
        // Longer than a GIF delay can say: 1-pixel frames that change nothing carry the rest.
        for (delay -= first_delay; delay > 0; delay -= kMaxDelay) {
            // A delay of 70000 becomes 65535 on the frame itself and 4465 on one such extra frame.
            GifFrame still;
            still.width = still.height = 1;
            // Flush runs before the canvas moves on, so this is the corner pixel now on show and
            // repainting it changes nothing.
            const uint32_t c = canvas_[0];
            still.palette = {GifColorType{GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c)},
                             GifColorType{0, 0, 0}};
            still.indices = {0};
            // A remainder of 1 is stretched to 2.
            if (!PutFrame(still, int(std::max<int64_t>(2, std::min<int64_t>(delay, kMaxDelay))), error)) return false;
        }
        return true;
    }

    bool PutFrame(const GifFrame& f, int delay_cs, std::string& error) {
        GraphicsControlBlock control{};
        // Transparent pixels and partial rectangles work only if the earlier picture is left in
        // place.
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = delay_cs;
        control.TransparentColor = f.transparent;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        // The smallest bit count that holds the palette: 8 entries give 3.
        int bits = 1;
        while ((1 << bits) < int(f.palette.size())) ++bits;
        ColorMapObject* map = GifMakeMapObject(1 << bits, f.palette.data());
        // The control extension applies to the image that follows it, so it goes first.
        bool ok = map && EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK &&
                  EGifPutImageDesc(gif_, f.left, f.top, f.width, f.height, false, map) == GIF_OK;
        // Freed here on success and failure alike: giflib copies the map for the image and accepts
        // null.
        GifFreeMapObject(map);
        for (int y = 0; ok && y < f.height; ++y) {
            // EGifPutLine takes a non-const pointer.
            auto* row = const_cast<GifPixelType*>(f.indices.data() + size_t(y) * size_t(f.width));
            ok = EGifPutLine(gif_, row, f.width) == GIF_OK;
        }
        if (!ok) {
            failed_ = true;
            error = "cannot write " + path_ + ": " + GifError(gif_->Error);
        }
        if (ok) ++frames_written_;
        return ok;
    }

    // Declared before file_, which the constructor builds from it; members are initialised in this
    // order.
    std::string path_;
    PendingFile file_;
    int fd_ = -1;                         // made by Prepare, for Open
    uint64_t frames_written_ = 0;
    GifFileType* gif_ = nullptr;
    GifClock clock_;
    ColourIndex colours_;
    pc::Frame scaled_;
    std::vector<uint32_t> canvas_;        // what the GIF shows after its last frame
    GifFrame pending_;
    bool have_pending_ = false;
    bool any_frame_ = false;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<Writer> MakeGifWriter(const std::string& path) { return std::make_unique<GifWriter>(path); }

}  // namespace host::record
