// record.h -- the recorder's parts: frame scaling, output timing, the three writers
//
// Only recorder.cpp and the record_*.cpp files (and their tests) use this.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/pending_file.h"
#include "pc/virtual/machine.h"

namespace host::record {

// Videos and GIFs are 640 x 480 throughout: the 640 x 480 mode as it is, other
// modes (the 720 x 400 text screen) scaled to it, which shows text at 4:3.
inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;

// Nearest-pixel scaling to 640 x 480. Column x takes source column x * W / 640:
// from 720 dots that drops the 9th dot of every character cell, which is blank
// or repeats the 8th, so glyphs keep all their columns.
void ScaleToOutput(const pc::Frame& in, pc::Frame& out);

// Output video rate: 60000/1001 frames per second. Times are kept in thirds of
// a nanosecond so that the frame period, 50050000/3 ns, is exact.
inline constexpr int64_t kVideoPeriodThirdNs = 50'050'000;

// Places machine frames on the video's frame slots. Frames of the 640 x 480
// mode (anchor frames) map one to one: each takes the next slot, and the slots
// are re-aligned to it. Other frames are sampled: each slot shows the frame
// nearest to it in time. A frame is held until the next one is seen.
class VideoTimeline {
public:
    // The next machine frame. Returns how many slots the previous frame fills
    // (0 for the first frame, and for a sampled frame that no slot is nearest to).
    int Push(int64_t time_ns, bool anchor);
    // The last frame's slots at the end of the recording (1 once a frame was pushed).
    int Finish();

private:
    bool started_ = false;
    int64_t pending_third_ns_ = 0;      // time of the frame not yet placed
    int64_t base_third_ns_ = 0;         // time of slot base_slot_
    int64_t base_slot_ = 0;
    int64_t next_slot_ = 0;
    int64_t SlotThirdNs(int64_t slot) const { return base_third_ns_ + (slot - base_slot_) * kVideoPeriodThirdNs; }
};

// Chooses the frames that a GIF keeps and their delays. Browsers slow down
// delays under 2 hundredths of a second, so frames are taken at least 20 ms
// apart (at 59.94 Hz and 70.09 Hz: every second frame, evenly); each kept
// frame's time is rounded to whole hundredths from the first frame, so the
// delays add up to the show's own time.
class GifClock {
public:
    static constexpr int64_t kMinGapNs = 20'000'000;
    // Whether the frame at this time will be kept, without keeping it.
    bool Due(int64_t time_ns) const { return !started_ || time_ns - last_taken_ns_ >= kMinGapNs; }
    // Whether the frame at this time is kept; if so, its time in hundredths.
    bool Take(int64_t time_ns, int64_t& centiseconds);
    // The time in hundredths of any moment after the first frame.
    int64_t Centiseconds(int64_t time_ns) const { return (time_ns - first_ns_ + 5'000'000) / 10'000'000; }

private:
    bool started_ = false;
    int64_t first_ns_ = 0;
    int64_t last_taken_ns_ = 0;
};

// One kind of recording. Write gets every frame the machine shows, at its
// native size; Close ends the recording at the end of the show. Both return
// false and a one-line reason when the recording fails.
class Writer {
public:
    virtual ~Writer() = default;
    // False when Write would drop the frame at this time: it need not be rendered.
    virtual bool Wants(int64_t time_ns) const {
        (void)time_ns;
        return true;
    }
    // Before the show: makes the hidden file the recording will be written to
    // (for a directory, one that is removed again), so that a target that
    // cannot be written is found before the show starts. Without it the file
    // is made at the first frame.
    virtual bool Prepare(std::string& error) = 0;
    virtual bool Write(const pc::Frame& frame, int64_t time_ns, std::string& error) = 0;
    virtual bool Close(int64_t end_ns, std::string& error) = 0;
    // The frames the recording holds so far (a video's at its own rate).
    virtual uint64_t FramesWritten() const = 0;
};

struct VideoSettings {
    std::string ffmpeg;          // the program to run
    std::string path;            // .mp4 or .mkv
    bool lossless = false;
};
std::unique_ptr<Writer> MakeVideoWriter(const VideoSettings& settings);
std::unique_ptr<Writer> MakeGifWriter(const std::string& path);
std::unique_ptr<Writer> MakePngDirectoryWriter(const std::string& directory);

// The full path of an executable found on $PATH; empty when there is none.
std::string FindOnPath(std::string_view program);

// Name of the numbered PNG of a directory recording (frame 0: "000000.png").
std::string PngName(uint64_t index);

}  // namespace host::record
