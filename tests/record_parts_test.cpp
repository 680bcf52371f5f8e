// record_parts_test.cpp -- the recorder's pieces without a machine: scaling, timing, the GIF and video writers
#include <gif_lib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/front_end.h"
#include "host/record.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using host::record::kHeight;
using host::record::kWidth;

// Tests the recorder's parts with made-up frames and times: ScaleToOutput, VideoTimeline,
// GifClock, the GIF and video writers, and the choice of a recorder from a path. Timing is checked
// first as plain arithmetic and then again in finished files, which are read back with giflib or
// ffmpeg and compared pixel by pixel. Both writers are used in the same order: Write with rising
// times, then Close with the time at which the last frame ends. The file tests work in temporary
// directories, and some also check what is left there afterwards.
constexpr int64_t kGraphicsPeriodNs = 16'683'217;   // 25.175 MHz / (800 x 525): not quite the video's rate
constexpr int64_t kTextPeriodNs = 14'268'071;       // 25.175 MHz / (800 x 449)
// About 16,683,333 ns, some 116 ns longer than a graphics frame. The two clocks therefore drift
// apart slowly, by about 4.2 ms over 36,000 frames.
constexpr double kVideoPeriodNs = 1e9 * 1001.0 / 60000.0;

pc::Frame Solid(int width, int height, uint32_t colour) {
    pc::Frame f;
    f.width = width;
    f.height = height;
    f.pixels.assign(size_t(width) * size_t(height), colour);
    return f;
}

// ---------------------------------------------------------------- scaling

TEST(RecordScale, GraphicsFramesPassUnchanged) {
    pc::Frame in = Solid(kWidth, kHeight, 0);
    // The multiplication scatters the values, so neighbouring pixels differ and a shifted or
    // blended copy would show.
    for (size_t i = 0; i < in.pixels.size(); ++i) in.pixels[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    pc::Frame out;
    host::record::ScaleToOutput(in, out);
    EXPECT_EQ(out.width, kWidth);
    EXPECT_EQ(out.height, kHeight);
    EXPECT_EQ(out.pixels, in.pixels);
}

// Each text cell is 9 dots wide; the scaled cell must keep dots 0 to 7 in
// order (the glyph) and lose only the 9th; every one of the 400 lines must
// survive, in order, none more than twice.
TEST(RecordScale, TextScreenKeepsEveryGlyphColumnAndEveryLine) {
    pc::Frame in = Solid(720, 400, 0);
    // Each pixel carries its own origin, the line above bit 12 and the column below. Columns stay
    // under 720, so they fit in the 12 bits without touching the line.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 720; ++x) in.pixels[size_t(y) * 720 + size_t(x)] = uint32_t(y) << 12 | uint32_t(x);
    pc::Frame out;
    host::record::ScaleToOutput(in, out);
    ASSERT_EQ(out.width, kWidth);
    ASSERT_EQ(out.height, kHeight);
    std::map<int, int> lines_seen;
    for (int y = 0; y < kHeight; ++y) {
        const uint32_t* row = out.pixels.data() + size_t(y) * kWidth;
        const int source_line = int(row[0] >> 12);
        for (int x = 0; x < kWidth; ++x) {
            ASSERT_EQ(int(row[x] >> 12), source_line) << "a scaled line mixes source lines at x " << x;
            const int cell = x / 8, dot = x % 8;
            // Output column 17 is dot 1 of cell 2 and must come from source column 19. Source
            // column 8, the ninth dot of cell 0, has no output column.
            ASSERT_EQ(int(row[x] & 0xFFF), cell * 9 + dot) << "column " << x;
        }
        ++lines_seen[source_line];
        if (y > 0) {
            EXPECT_GE(source_line, int(out.pixels[size_t(y - 1) * kWidth] >> 12));
        }
    }
    // All 400 lines present across 480 output lines leaves 80 repeats, which the limit of two
    // forces onto 80 different lines.
    ASSERT_EQ(lines_seen.size(), 400u);
    for (const auto& [line, count] : lines_seen) EXPECT_TRUE(count == 1 || count == 2) << "line " << line;
}

// A frame without pixels must still yield a full-sized output, because the writers' frames all
// have one size.
TEST(RecordScale, EmptyFrameGivesBlack) {
    pc::Frame out;
    host::record::ScaleToOutput(pc::Frame{}, out);
    ASSERT_EQ(out.pixels.size(), size_t(kWidth) * kHeight);
    for (uint32_t p : out.pixels) ASSERT_EQ(p, 0u);
}

// ---------------------------------------------------------------- video timing

struct MachineFrame {
    int64_t time_ns;
    bool graphics;
};

// Runs frames through the timeline; the result is, slot by slot, the index of the frame it shows.
std::vector<size_t> Slots(const std::vector<MachineFrame>& frames) {
    host::record::VideoTimeline timeline;
    std::vector<size_t> slots;
    for (size_t i = 0; i < frames.size(); ++i) {
        // How long a frame lasts is known only when the next one arrives, so Push returns the
        // slots due to the previous frame. That is why i - 1 is stored below.
        const int count = timeline.Push(frames[i].time_ns, frames[i].graphics);
        if (i > 0) {
            slots.insert(slots.end(), size_t(count), i - 1);
        } else {
            EXPECT_EQ(count, 0);
        }
    }
    // The last frame has no successor to settle its slots, so Finish does. The check for an empty
    // list keeps size() - 1 from wrapping round.
    if (!frames.empty()) slots.insert(slots.end(), size_t(timeline.Finish()), frames.size() - 1);
    return slots;
}

void AddFrames(std::vector<MachineFrame>& frames, int64_t start_ns, int64_t period_ns, int count, bool graphics) {
    // Times are multiples of the period from the start, so no rounding builds up over long runs.
    for (int i = 0; i < count; ++i) frames.push_back({start_ns + i * period_ns, graphics});
}

// What every timeline must keep: frames in order; the video's clock within a
// frame of the show's (no slot shows a frame more than a frame ahead of it, or
// one that a newer frame had replaced a frame earlier; across a gap the last
// frame is held); each graphics frame once unless a gap follows it.
void CheckSlots(const std::vector<MachineFrame>& frames, const std::vector<size_t>& slots) {
    std::vector<int> uses(frames.size(), 0);
    for (size_t s = 0; s < slots.size(); ++s) {
        const size_t f = slots[s];
        ++uses[f];
        if (s > 0) {
            ASSERT_GE(f, slots[s - 1]) << "slot " << s << " goes back in time";
        }
        // Slots are timed from the first frame, not from zero, so a recording may start at any
        // machine time.
        const double slot_ns = double(frames[0].time_ns) + double(s) * kVideoPeriodNs;
        ASSERT_LE(double(frames[f].time_ns), slot_ns + kVideoPeriodNs) << "slot " << s << " shows a later frame";
        // The last frame has no newer one that could make it stale.
        if (f + 1 < frames.size()) {
            ASSERT_GE(double(frames[f + 1].time_ns), slot_ns - kVideoPeriodNs) << "slot " << s << " shows a stale frame";
        }
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        // A gap is more than 1.5 video periods, about 25 ms. The frame before it is held over
        // several slots, so the rule of one use is waived for it.
        const bool gap_after = i + 1 < frames.size() && frames[i + 1].time_ns - frames[i].time_ns > 1.5 * kVideoPeriodNs;
        if (frames[i].graphics && !gap_after) {
            // Exactly one use rules out both a dropped and a doubled frame.
            ASSERT_EQ(uses[i], 1) << "graphics frame " << i;
        }
    }
}

TEST(RecordVideoTimeline, GraphicsFramesMapOneToOneForTenMinutes) {
    // The start time must not change the mapping, so the same run is tried from four different
    // ones.
    for (int64_t phase_ns : {int64_t(0), int64_t(3'000'001), int64_t(8'341'666), int64_t(16'000'000)}) {
        std::vector<MachineFrame> frames;
        // 36,000 frames last about 600.6 s. The drift by then is about a quarter of a slot, too
        // little to drop or repeat a frame.
        AddFrames(frames, phase_ns, kGraphicsPeriodNs, 36'000, true);
        const std::vector<size_t> slots = Slots(frames);
        ASSERT_EQ(slots.size(), frames.size()) << "phase " << phase_ns;
        CheckSlots(frames, slots);
    }
}

TEST(RecordVideoTimeline, TextFramesAreSampledNearestInTime) {
    std::vector<MachineFrame> frames;
    AddFrames(frames, 0, kTextPeriodNs, 701, false);   // 10 s at 70.09 Hz
    const std::vector<size_t> slots = Slots(frames);
    const double duration_ns = 700.0 * kTextPeriodNs;
    // 700 periods last about 9.988 s, or 598.7 slots, and one more slot shows the first frame.
    EXPECT_NEAR(double(slots.size()), duration_ns / kVideoPeriodNs + 1, 1.0);
    for (size_t s = 0; s < slots.size(); ++s) {
        const double slot_ns = double(s) * kVideoPeriodNs;
        // Slot 3 lies at 50.05 ms, or 3.51 text periods, so it shows frame 4. Slot 2 showed frame
        // 2, and frame 3 is left out.
        const size_t nearest = size_t(std::llround(slot_ns / double(kTextPeriodNs)));
        // Near the end the nearest index may lie past the last frame; such a slot is left to
        // CheckSlots.
        if (nearest < frames.size()) {
            ASSERT_EQ(slots[s], nearest) << "slot " << s;
        }
    }
    CheckSlots(frames, slots);
}

TEST(RecordVideoTimeline, ModeChangesAndGapsKeepTime) {
    struct Case {
        const char* name;
        std::vector<MachineFrame> frames;
    };
    std::vector<Case> cases;
    {
        Case c{"text, then graphics, then text", {}};
        AddFrames(c.frames, 0, kTextPeriodNs, 50, false);
        // The graphics frames start 5 ms off the text rhythm, so the timeline cannot rely on one
        // steady period.
        AddFrames(c.frames, 50 * kTextPeriodNs + 5'000'000, kGraphicsPeriodNs, 500, true);
        // Text returns just 3 ms after the last graphics frame, far less than a slot. CheckSlots
        // still wants that graphics frame shown exactly once.
        const int64_t back = c.frames.back().time_ns + 3'000'000;
        AddFrames(c.frames, back, kTextPeriodNs, 300, false);
        cases.push_back(c);
    }
    {
        Case c{"graphics with a one-second gap", {}};
        AddFrames(c.frames, 0, kGraphicsPeriodNs, 100, true);
        // The frame before the gap is held for a second and one period, about 61 slots.
        AddFrames(c.frames, 100 * kGraphicsPeriodNs + 1'000'000'000, kGraphicsPeriodNs, 100, true);
        cases.push_back(c);
    }
    {
        // With no second frame, Finish alone supplies the slot, and CheckSlots requires exactly
        // one.
        Case c{"a single frame", {{123, true}}};
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<size_t> slots = Slots(c.frames);
        CheckSlots(c.frames, slots);
        const double span_ns = double(c.frames.back().time_ns - c.frames.front().time_ns);
        EXPECT_NEAR(double(slots.size()), span_ns / kVideoPeriodNs + 1, 1.5);
    }
}

// ---------------------------------------------------------------- GIF timing

TEST(RecordGifClock, DropsFramesEvenlyAndKeepsRealTime) {
    struct Case {
        const char* name;
        int64_t period_ns;
        int keep_every;
    };
    // keep_every is the smallest number of periods that lasts at least 2 hundredths of a second.
    // At 144 Hz two periods give 1.39 and three give 2.08, so every third frame is kept; at 30 Hz
    // one period is already 3.33.
    const Case cases[] = {
        {"640 x 480 at 59.94 Hz", kGraphicsPeriodNs, 2},
        {"text at 70.09 Hz", kTextPeriodNs, 2},
        {"30 Hz", 33'333'333, 1},
        {"100 Hz", 10'000'000, 2},
        {"144 Hz", 6'944'444, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::record::GifClock clock;
        std::vector<int64_t> taken_cs;
        const int frames = 3000;
        for (int i = 0; i < frames; ++i) {
            int64_t cs = -1;
            // Starting at one second shows that the times handed out count from the first frame:
            // the sum checked below starts at zero.
            const int64_t t = 1'000'000'000 + i * c.period_ns;
            // Due is asked before Take and must agree with it, and asking must not use up the
            // frame.
            const bool due = clock.Due(t);   // the recorder renders only due frames
            const bool take = clock.Take(t, cs);
            ASSERT_EQ(take, i % c.keep_every == 0) << "frame " << i;
            ASSERT_EQ(due, take) << "frame " << i;
            if (take) taken_cs.push_back(cs);
        }
        for (size_t i = 1; i < taken_cs.size(); ++i) ASSERT_GE(taken_cs[i] - taken_cs[i - 1], 2) << "delay " << i;
        // The delays add up to the show's time, to the hundredth.
        const double last_s = double((frames - 1) / c.keep_every * c.keep_every) * double(c.period_ns) / 1e9;
        // The integer division above finds the last frame taken: with every third kept, 2999 / 3 *
        // 3 = 2997. Half a hundredth of tolerance allows for rounding that one time, not for
        // errors adding up across delays.
        EXPECT_NEAR(double(taken_cs.back()), last_s * 100, 0.5);
    }
}

// ---------------------------------------------------------------- GIF writer

struct DecodedGif {
    int width = 0, height = 0;
    struct Image {
        int left, top, width, height, delay_cs;
        std::vector<uint32_t> canvas;   // the whole screen after this image
    };
    std::vector<Image> images;
};

// Reads a GIF back with giflib and composes its frames as a browser does.
DecodedGif ReadGif(const fs::path& path) {
    DecodedGif out;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    EXPECT_NE(gif, nullptr) << GifErrorString(error);
    // An ASSERT cannot be used in a function that returns a value, so a file that does not open is
    // reported above and an empty result goes back to the caller.
    if (!gif) return out;
    EXPECT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    // One canvas serves all images. Each paints over what the earlier ones left, as the disposal
    // mode checked below demands.
    std::vector<uint32_t> canvas(size_t(gif->SWidth) * size_t(gif->SHeight), 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        // This fails for an image without a graphics control extension, so every image has to
        // bring its own delay.
        EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
        EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
        const ColorMapObject* map = image.ImageDesc.ColorMap;
        EXPECT_NE(map, nullptr) << "image " << i << " has no colour table of its own";
        // Stops here because the colour look-ups below would go through a null pointer.
        if (!map) break;
        const GifImageDesc& d = image.ImageDesc;
        EXPECT_GE(d.Left, 0);
        EXPECT_GE(d.Top, 0);
        EXPECT_LE(d.Left + d.Width, gif->SWidth);
        EXPECT_LE(d.Top + d.Height, gif->SHeight);
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                // The raster is addressed by the image's own width and corner; Left and Top come
                // in when the canvas is written.
                const int index = image.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
                // A transparent pixel leaves the canvas as it was. It is skipped before the range
                // check, so its index need not have a colour.
                if (index == control.TransparentColor) continue;
                EXPECT_LT(index, map->ColorCount);
                const GifColorType c = map->Colors[index];
                canvas[size_t(d.Top + y) * size_t(gif->SWidth) + size_t(d.Left + x)] =
                    uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
            }
        // The canvas is copied for each image, since the next one goes on painting on it.
        out.images.push_back({d.Left, d.Top, d.Width, d.Height, control.DelayTime, canvas});
    }
    // Closing frees the saved images; the result holds copies and no pointers into them.
    DGifCloseFile(gif, &error);
    return out;
}

TEST(RecordGifWriter, StoresChangedRectanglesWithOwnPalettes) {
    const test_support::TempDir scratch("record-gif");
    const fs::path& dir = scratch.path;
    const fs::path path = dir / "show.gif";
    auto writer = host::record::MakeGifWriter(path.string());
    std::string error;
    constexpr int64_t P = kGraphicsPeriodNs;

    // Frame 0: a picture of many colours. Frame 2: a band changes. Frame 4:
    // identical. Frame 6: one pixel. Then a text screen, which is scaled.
    std::vector<pc::Frame> shown;
    pc::Frame picture = Solid(kWidth, kHeight, 0);
    // Blocks of 40 x 30 pixels make a 16 x 16 grid, and the remainder by 200 limits it to 200
    // colours. That fits one GIF palette, so the picture must come back exact.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            picture.pixels[size_t(y) * kWidth + size_t(x)] = uint32_t(((x / 40 + y / 30 * 16) % 200) * 0x010305);
    pc::Frame band = picture;
    // The start column shifts with y % 3, so no single row spans the whole change: column 16
    // occurs where the remainder is 0, column 622 where it is 1. The rectangle must be gathered
    // over all rows.
    for (int y = 419; y < 459; ++y)
        for (int x = 16 + (y % 3); x < 623; x += 5) band.pixels[size_t(y) * kWidth + size_t(x)] = 0xFFFF00;
    pc::Frame dot = band;
    dot.pixels[size_t(100) * kWidth + 200] = 0x123456;
    pc::Frame text = Solid(720, 400, 0);
    for (int x = 0; x < 8; ++x) text.pixels[size_t(14) * 720 + size_t(x)] = 0xAAAAAA;   // a cursor line

    // At this rate every second frame is taken. The dot first appears at 5P, a skipped frame, and
    // is picked up at 6P; the text appears at 7P and is picked up at 8P.
    const std::vector<std::pair<const pc::Frame*, int64_t>> input = {
        {&picture, 0},     {&picture, P},     {&band, 2 * P}, {&band, 3 * P}, {&band, 4 * P},
        {&dot, 5 * P},     {&dot, 6 * P},     {&text, 7 * P}, {&text, 8 * P}, {&text, 9 * P}};
    for (const auto& [frame, time] : input) ASSERT_TRUE(writer->Write(*frame, time, error)) << error;
    // Nothing follows the last image, so its delay comes from the time given to Close.
    ASSERT_TRUE(writer->Close(10 * P, error)) << error;

    const DecodedGif gif = ReadGif(path);
    ASSERT_EQ(gif.width, kWidth);
    ASSERT_EQ(gif.height, kHeight);
    // Kept: frames 0, 2, 4 (same as 2: no image), 6, 8.
    ASSERT_EQ(gif.images.size(), 4u);
    pc::Frame text_scaled;
    host::record::ScaleToOutput(text, text_scaled);
    const std::vector<const std::vector<uint32_t>*> expected = {&picture.pixels, &band.pixels, &dot.pixels,
                                                                &text_scaled.pixels};
    for (size_t i = 0; i < gif.images.size(); ++i)
        EXPECT_TRUE(gif.images[i].canvas == *expected[i]) << "image " << i << " does not compose to its frame";

    const auto& full = gif.images[0];
    EXPECT_EQ(std::vector<int>({full.left, full.top, full.width, full.height}), std::vector<int>({0, 0, 640, 480}));
    const auto& strip = gif.images[1];
    // Columns 16 to 622 are 607 wide, and rows 419 to 458 are 40 high.
    EXPECT_EQ(std::vector<int>({strip.left, strip.top, strip.width, strip.height}),
              std::vector<int>({16, 419, 622 - 16 + 1, 40}));
    const auto& pixel = gif.images[2];
    EXPECT_EQ(std::vector<int>({pixel.left, pixel.top, pixel.width, pixel.height}),
              std::vector<int>({200, 100, 1, 1}));
    // Delays in hundredths: frames at 0, 2P, 6P, 8P; the last lasts to the end (10P).
    const auto cs = [](int64_t ns) { return (ns + 5'000'000) / 10'000'000; };
    // The times are rounded first and then subtracted, so errors do not pile up. 2P, 6P, 8P and
    // 10P round to 3, 10, 13 and 17, giving delays of 3, 7, 3 and 4. The 7 includes the unchanged
    // frame at 4P, which has no image of its own.
    const std::vector<int> delays = {int(cs(2 * P)), int(cs(6 * P) - cs(2 * P)), int(cs(8 * P) - cs(6 * P)),
                                     int(cs(10 * P) - cs(8 * P))};
    for (size_t i = 0; i < delays.size(); ++i) {
        EXPECT_EQ(gif.images[i].delay_cs, delays[i]) << "image " << i;
        EXPECT_GE(gif.images[i].delay_cs, 2);
    }
}

TEST(RecordGifWriter, FramesWithMoreThan256ColoursStayValid) {
    const test_support::TempDir scratch("record-gif-colours");
    const fs::path& dir = scratch.path;
    const fs::path path = dir / "many.gif";
    auto writer = host::record::MakeGifWriter(path.string());
    pc::Frame many = Solid(kWidth, kHeight, 0);
    // Each of the 307,200 pixels gets its own colour, far beyond the 256 a GIF image can hold.
    for (size_t i = 0; i < many.pixels.size(); ++i) many.pixels[i] = uint32_t(i) & 0xFFFFFF;
    std::string error;
    ASSERT_TRUE(writer->Write(Solid(kWidth, kHeight, 0x000000), 0, error)) << error;
    ASSERT_TRUE(writer->Write(many, 40'000'000, error)) << error;
    ASSERT_TRUE(writer->Close(80'000'000, error)) << error;
    const DecodedGif gif = ReadGif(path);
    ASSERT_EQ(gif.images.size(), 2u);
    // Reduced to 3-3-2 levels: each channel within one step of the truth.
    const auto& canvas = gif.images[1].canvas;
    for (size_t i = 0; i < canvas.size(); i += 997) {
        const uint32_t want = many.pixels[i], got = canvas[i];
        // Three bits give eight levels, 255 / 7 = 36.4 apart, hence 37. Blue has two bits and four
        // levels, 85 apart, hence 86.
        EXPECT_NEAR(double(got >> 16 & 255), double(want >> 16 & 255), 37) << i;
        EXPECT_NEAR(double(got >> 8 & 255), double(want >> 8 & 255), 37) << i;
        EXPECT_NEAR(double(got & 255), double(want & 255), 86) << i;
    }
}

TEST(RecordGifWriter, StillnessLongerThanADelayCanHoldIsSplit) {
    const test_support::TempDir scratch("record-gif-long");
    const fs::path& dir = scratch.path;
    const fs::path path = dir / "long.gif";
    auto writer = host::record::MakeGifWriter(path.string());
    std::string error;
    ASSERT_TRUE(writer->Write(Solid(kWidth, kHeight, 0x102030), 0, error)) << error;
    // The same colour again at 500 s changes nothing on screen, so the stillness runs on to 800 s.
    ASSERT_TRUE(writer->Write(Solid(kWidth, kHeight, 0x102030), 500'000'000'000, error)) << error;
    ASSERT_TRUE(writer->Write(Solid(kWidth, kHeight, 0x405060), 800'000'000'000, error)) << error;
    ASSERT_TRUE(writer->Close(800'020'000'000, error)) << error;
    const DecodedGif gif = ReadGif(path);
    int64_t total = 0;
    for (const auto& image : gif.images) total += image.delay_cs;
    // A GIF delay is a 16-bit count of hundredths and ends at 65,535, while the first colour stays
    // for 80,000. The test adds up all the delays and leaves open how many images share them; the
    // last colour brings the final 2.
    EXPECT_EQ(total, 80'002);
    ASSERT_FALSE(gif.images.empty());
    EXPECT_EQ(gif.images.back().canvas, Solid(kWidth, kHeight, 0x405060).pixels);
}

TEST(RecordGifWriter, NothingIsWrittenBeforeTheFirstFrame) {
    const test_support::TempDir scratch("record-gif-none");
    const fs::path& dir = scratch.path;
    const fs::path path = dir / "never.gif";
    {
        auto writer = host::record::MakeGifWriter(path.string());
        std::string error;
        // Closing an unused writer counts as success. The inner scope destroys the writer before
        // the file is looked for, so its destructor must not create one either.
        EXPECT_TRUE(writer->Close(0, error));
    }
    EXPECT_FALSE(fs::exists(path));
}

// ---------------------------------------------------------------- video writer

using test_support::ReadBytes;

// Decodes a video to raw RGB frames with ffmpeg.
std::vector<std::vector<uint8_t>> DecodeVideo(const fs::path& video, const fs::path& raw) {
    test_support::ChildOptions options;
    options.output = raw.parent_path();
    const test_support::ChildResult decoded = test_support::RunChild(
        host::record::FindOnPath("ffmpeg"),
        {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", video.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "-y",
         raw.string()},
        options);
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
    const std::vector<uint8_t> bytes = ReadBytes(raw);
    const size_t frame_bytes = size_t(kWidth) * kHeight * 3;
    // A frame is 640 x 480 x 3 = 921,600 bytes. A remainder would mean a cut-off frame or another
    // picture size, and the slices below would be out of step.
    EXPECT_EQ(bytes.size() % frame_bytes, 0u);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes)
        frames.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + frame_bytes));
    return frames;
}

// Scales first, so a text frame is compared in the form the writer stores. The bytes go out as
// red, green, blue to match ffmpeg's rgb24.
std::vector<uint8_t> Rgb(const pc::Frame& frame) {
    pc::Frame scaled;
    host::record::ScaleToOutput(frame, scaled);
    std::vector<uint8_t> rgb;
    rgb.reserve(scaled.pixels.size() * 3);
    for (uint32_t p : scaled.pixels) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    return rgb;
}

bool HaveFfmpeg() { return !host::record::FindOnPath("ffmpeg").empty(); }

TEST(RecordVideoWriter, LosslessVideoHoldsEveryFrameExactly) {
    // Without ffmpeg the test is skipped, not failed.
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const test_support::TempDir scratch("record-video");
    const fs::path& dir = scratch.path;
    const fs::path path = dir / "exact.mkv";
    auto writer = host::record::MakeVideoWriter({host::record::FindOnPath("ffmpeg"), path.string(), true});
    std::vector<pc::Frame> frames;
    for (int i = 0; i < 6; ++i) {
        pc::Frame f = Solid(kWidth, kHeight, 0);
        // The offset of 131 for each frame makes all six differ, so a swapped or repeated frame is
        // noticed.
        for (size_t p = 0; p < f.pixels.size(); ++p) f.pixels[p] = uint32_t((p * 7 + size_t(i) * 131) * 2654435761u) & 0xFFFFFF;
        frames.push_back(f);
    }
    pc::Frame text = Solid(720, 400, 0x0000AA);
    for (size_t p = 0; p < text.pixels.size(); p += 3) text.pixels[p] = 0xFFFF55;
    std::string error;
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(writer->Write(frames[size_t(i)], i * kGraphicsPeriodNs, error)) << error;
    // Two text frames 70 ms apart: the first is held until the second is nearer.
    const int64_t t0 = 6 * kGraphicsPeriodNs;
    ASSERT_TRUE(writer->Write(text, t0, error)) << error;
    ASSERT_TRUE(writer->Write(frames[0], t0 + 70'000'000, error)) << error;
    // Closing one period after the last frame gives that frame its single slot.
    ASSERT_TRUE(writer->Close(t0 + 70'000'000 + kGraphicsPeriodNs, error)) << error;

    const auto decoded = DecodeVideo(path, dir / "raw.rgb");
    // 6 graphics frames; the text frame fills the slots up to half a period before the next graphics frame.
    const int text_slots = int(std::lround(70'000'000 / kVideoPeriodNs));
    ASSERT_EQ(decoded.size(), size_t(6 + text_slots + 1));
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(decoded[size_t(i)] == Rgb(frames[size_t(i)])) << "frame " << i;
    for (int i = 0; i < text_slots; ++i) EXPECT_TRUE(decoded[size_t(6 + i)] == Rgb(text)) << "text slot " << i;
    EXPECT_TRUE(decoded.back() == Rgb(frames[0]));
}

// Stand-ins for ffmpeg that fail: at once, or after reading everything.
fs::path FakeFfmpeg(const fs::path& dir, const std::string& body) {
    const fs::path path = dir / "ffmpeg";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before anything runs it.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // The script needs the execute bit to be started as a program.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(RecordVideoWriter, FfmpegFailuresAreReported) {
    const test_support::TempDir scratch("record-video-fail");
    const fs::path& dir = scratch.path;
    const pc::Frame frame = Solid(kWidth, kHeight, 0x336699);
    struct Case {
        const char* name;
        const char* script;
        // True where the script exits without reading, so that a Write fails. The other scripts
        // swallow all their input, and the failure comes to light in Close.
        bool fails_while_writing;
        const char* message;
    };
    // Each leaves a part of a file where it was told to write, as ffmpeg does.
    const std::string partial = "for a; do out=$a; done; echo partial >\"${out#file:}\"; ";
    // Each script runs after the prefix above, whose loop leaves the last argument in out; a
    // leading file: is stripped from it before the partial file is written.
    const Case cases[] = {
        {"ffmpeg stops at once", "exit 3", true, "exited with status 3"},
        {"ffmpeg fails at the end", "cat >/dev/null; exit 1", false, "exited with status 1"},
        {"ffmpeg is killed", "cat >/dev/null; kill -9 $$", false, "killed by signal"},
    };
    // A file of the target's name exists beforehand; a failed recording must not replace or remove
    // it.
    std::ofstream(dir / "x.mp4") << "older";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer =
            host::record::MakeVideoWriter({FakeFfmpeg(dir, partial + c.script).string(), (dir / "x.mp4").string(), false});
        std::string error;
        bool ok = true;
        // Enough frames to fill any pipe buffer.
        for (int i = 0; i < 40 && ok; ++i) ok = writer->Write(frame, i * kGraphicsPeriodNs, error);
        EXPECT_EQ(!ok, c.fails_while_writing) << error;
        // Close is tried only if no Write has failed, so error still holds the message of the
        // first failure.
        if (ok) ok = writer->Close(40 * kGraphicsPeriodNs, error);
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find("incomplete"), std::string::npos) << error;
        // The writer is destroyed before the directory is listed, so any clean-up in its
        // destructor has been done by then.
        writer.reset();
        // The part is gone, and the older file of the name is as it was.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before the comparison.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, std::vector<std::string>({"ffmpeg", "x.mp4"}));
        EXPECT_EQ(ReadBytes(dir / "x.mp4"), std::vector<uint8_t>({'o', 'l', 'd', 'e', 'r'}));
    }
}

// ---------------------------------------------------------------- choosing a recording

struct ScopedPath {
    // The old value is copied into a string, because the pointer from getenv may not outlive the
    // setenv that follows.
    explicit ScopedPath(const std::string& value) : saved(getenv("PATH") ? getenv("PATH") : "") {
        setenv("PATH", value.c_str(), 1);
    }
    // Restores PATH even when a failed ASSERT leaves the test early. The environment belongs to
    // the whole process, so later tests would otherwise inherit the changed one.
    ~ScopedPath() { setenv("PATH", saved.c_str(), 1); }
    std::string saved;
};

TEST(RecordMakeRecorder, RefusesWhatCannotBeRecordedAndWritesNothing) {
    const test_support::TempDir scratch("record-make");
    const fs::path& dir = scratch.path;
    fs::create_directories(dir / "existing");
    fs::create_directories(dir / "recorded");
    // A numbered PNG is what marks this directory as holding an earlier recording; the empty
    // directory beside it is accepted.
    std::ofstream(dir / "recorded" / "000000.png") << "x";
    std::ofstream(dir / "plain.txt") << "x";
    struct Case {
        std::string path;
        bool with_ffmpeg;
        bool accepted;
        const char* message;   // part of the refusal
    };
    const std::string d = dir.string();
    // A path ending in a slash, or naming an existing directory, asks for single frames; otherwise
    // the ending decides, in either case of letters. A missing parent directory is refused for
    // both kinds and is not created.
    const Case cases[] = {
        {"", true, false, "needs a file name"},
        {d + "/show.avi", true, false, "must end in .mp4, .mkv or .gif"},
        {d + "/show", true, false, "must end in"},
        {d + "/missing/show.gif", true, false, "no directory"},
        {d + "/missing/show.mp4", true, false, "no directory"},
        {d + "/plain.txt/", true, false, "Not a directory"},
        {d + "/show.mp4", false, false, "ffmpeg is not on PATH"},
        {d + "/show.mkv", false, false, "ffmpeg is not on PATH"},
        {d + "/show.gif", false, true, ""},
        {d + "/SHOW.MP4", true, true, ""},
        {d + "/existing", false, true, ""},
        {d + "/frames/", false, true, ""},
        {d + "/missing/frames/", false, false, "no directory"},
        {d + "/recorded", false, false, "holds an earlier recording"},
        {d + "/recorded/", false, false, "holds an earlier recording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // An accepted video path needs a real ffmpeg, so that case is passed over where there is
        // none. The refusals still run.
        if (c.with_ffmpeg && !HaveFfmpeg() && c.accepted) continue;
        // The replacement PATH names a directory that does not exist, so ffmpeg cannot be found
        // whatever is installed.
        ScopedPath path(c.with_ffmpeg ? std::string(getenv("PATH") ? getenv("PATH") : "") : (dir / "nothing").string());
        std::string error;
        auto recorder = host::MakeRecorder({c.path, false, false}, error);
        EXPECT_EQ(recorder != nullptr, c.accepted) << error;
        if (!c.accepted) {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
            // The refusal has to fit on one line.
            EXPECT_EQ(error.find('\n'), std::string::npos);
        }
    }
    // Nothing was created: no recording has seen a frame.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // The accepted show.gif and frames/ are absent too: making a recorder creates neither a file
    // nor a directory.
    EXPECT_EQ(left, std::vector<std::string>({"existing", "plain.txt", "recorded"}));
    EXPECT_TRUE(fs::is_empty(dir / "existing"));
}

TEST(RecordFindOnPath, FollowsPathInOrder) {
    const test_support::TempDir scratch("record-path");
    const fs::path& dir = scratch.path;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    std::ofstream(dir / "a" / "tool") << "not executable";
    std::ofstream(dir / "b" / "tool") << "#!/bin/sh\n";
    fs::permissions(dir / "b" / "tool", fs::perms::owner_all);
    fs::create_directories(dir / "c" / "tool");   // a directory of that name is no program
    {
        // The search passes a directory called tool, an empty entry and a file without the execute
        // bit before it reaches the program in b. None of the three may end it or be returned.
        ScopedPath path((dir / "c").string() + "::" + (dir / "a").string() + ":" + (dir / "b").string());
        EXPECT_EQ(host::record::FindOnPath("tool"), (dir / "b" / "tool").string());
        // A name found nowhere gives an empty string, which is what HaveFfmpeg tests for.
        EXPECT_EQ(host::record::FindOnPath("absent"), "");
    }
}

}  // namespace
