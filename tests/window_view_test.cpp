// window_view_test.cpp -- the picture's place in the window, and the pacing figures of its presents
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "bench/window_pacing.h"
#include "host/window_view.h"

namespace {

using host::PlaceView;
using host::Scale;
using host::ViewRect;

// Checks how a frame is placed in a window, then the figures drawn from a list of presents. The
// first half gives sizes to PlaceView, WholePixels and OpeningScale and compares the answers with
// fixed values. The second half builds even runs of records with Steady, disturbs one in known
// ways and reads the counts and intervals from SummarizePacing; the last test covers the log that
// collects such records. Each test makes its own data, so their order does not matter.
struct ViewCase {
    std::string_view what;
    int window_width, window_height;
    int frame_width, frame_height;
    Scale scale;
    // Written as x, y, width, height. Both frame sizes count as a 4:3 picture: a 1920 x 1080
    // window gives 1080 * 4 / 3 = 1440 columns, and (1920 - 1440) / 2 = 240 to the left.
    ViewRect expected;
};

// Integer takes the largest multiple that fits both ways: 1920 / 640 = 3 but 1080 / 480 = 2, so 2.
// Odd remainders round down, (1279 - 640) / 2 = 319, and below 1x the result is that of Fit.
constexpr ViewCase kViewCases[] = {
    {"graphics, 2x window", 1280, 960, 640, 480, Scale::Fit, {0, 0, 1280, 960}},
    {"graphics, 1x window", 640, 480, 640, 480, Scale::Integer, {0, 0, 640, 480}},
    {"graphics, wide window: side borders", 1920, 1080, 640, 480, Scale::Fit, {240, 0, 1440, 1080}},
    {"graphics, tall window: top and bottom borders", 800, 1000, 640, 480, Scale::Fit, {0, 200, 800, 600}},
    {"graphics, integer in a wide window", 1920, 1080, 640, 480, Scale::Integer, {320, 60, 1280, 960}},
    {"graphics, integer in 1279 x 959", 1279, 959, 640, 480, Scale::Integer, {319, 239, 640, 480}},
    {"graphics, integer in a window below 1x fits", 320, 300, 640, 480, Scale::Integer, {0, 30, 320, 240}},
    {"text at 4:3, 2x window", 1280, 960, 720, 400, Scale::Fit, {0, 0, 1280, 960}},
    {"text, integer: whole multiples of 720 x 540", 1600, 1200, 720, 400, Scale::Integer, {80, 60, 1440, 1080}},
    {"text, integer in a 1x graphics window", 640, 480, 720, 400, Scale::Integer, {0, 0, 640, 480}},
    {"text, wide window", 1920, 1080, 720, 400, Scale::Fit, {240, 0, 1440, 1080}},
};

TEST(WindowView, PlacesThePictureInItsAspect) {
    for (const ViewCase& c : kViewCases) {
        const ViewRect got = PlaceView(c.window_width, c.window_height, c.frame_width, c.frame_height, c.scale);
        EXPECT_EQ(got.x, c.expected.x) << c.what;
        EXPECT_EQ(got.y, c.expected.y) << c.what;
        EXPECT_EQ(got.width, c.expected.width) << c.what;
        EXPECT_EQ(got.height, c.expected.height) << c.what;
    }
}

TEST(WindowView, NothingToPlaceInAnEmptyWindowOrFrame) {
    for (const ViewRect r : {PlaceView(0, 480, 640, 480, Scale::Fit), PlaceView(640, 0, 640, 480, Scale::Integer),
                             PlaceView(640, 480, 0, 0, Scale::Fit)}) {
        EXPECT_EQ(r.width, 0);
        EXPECT_EQ(r.height, 0);
    }
    // A sliver of a window still gets a visible picture.
    const ViewRect sliver = PlaceView(1000, 1, 640, 480, Scale::Fit);
    // One row at 4:3 is 1.33 columns wide, so the width has only a lower bound here.
    EXPECT_GE(sliver.width, 1);
    EXPECT_EQ(sliver.height, 1);
}

TEST(WindowView, SharpOnlyAtWholeMultiples) {
    EXPECT_TRUE(host::WholePixels({0, 0, 1280, 960}, 640, 480));
    EXPECT_FALSE(host::WholePixels({0, 0, 1000, 750}, 640, 480));
    // Text is stretched from 400 to 540 lines at 1x: never whole.
    EXPECT_FALSE(host::WholePixels({0, 0, 720, 540}, 720, 400));
    EXPECT_FALSE(host::WholePixels({0, 0, 640, 480}, 0, 0));
}

TEST(WindowView, OpensTwiceTheSizeWhereThereIsRoom) {
    EXPECT_EQ(host::OpeningScale(1920, 1080), 2);
    EXPECT_EQ(host::OpeningScale(1600, 1200), 2);
    EXPECT_EQ(host::OpeningScale(1280, 1024), 2);
    EXPECT_EQ(host::OpeningScale(1366, 768), 1);     // 960 lines do not fit
    EXPECT_EQ(host::OpeningScale(1280, 960), 1);     // no room for a title bar
    EXPECT_EQ(host::OpeningScale(1024, 1200), 1);
}

// --- pacing -----------------------------------------------------------------

constexpr int64_t kPeriod = 16'683'333;   // 59.94 Hz

// The second value follows the frame number; the third starts at 5 ms whatever `first` is.
std::vector<host::PresentRecord> Steady(uint64_t first, size_t count) {
    std::vector<host::PresentRecord> presents;
    for (size_t i = 0; i < count; ++i) {
        presents.push_back({first + i, int64_t(first + i) * kPeriod, int64_t(i) * kPeriod + 5'000'000});
    }
    return presents;
}

TEST(WindowPacing, SmoothRunHasNoFaults) {
    const auto summary = bench::SummarizePacing(Steady(10, 600), kPeriod);
    EXPECT_EQ(summary.presents, 600u);
    EXPECT_EQ(summary.skipped, 0u);
    EXPECT_EQ(summary.shown_twice, 0u);
    EXPECT_NEAR(summary.median_interval_ms, 16.683, 0.001);
    EXPECT_NEAR(summary.p99_interval_ms, 16.683, 0.001);
}

TEST(WindowPacing, CountsSkippedRepeatedAndLateFrames) {
    auto presents = Steady(0, 200);
    // Frames 50 and 51 never shown: the present of 52 follows 49.
    presents.erase(presents.begin() + 50, presents.begin() + 52);
    // Frame 100 presented twice.
    const auto repeat = std::find_if(presents.begin(), presents.end(),
                                     [](const host::PresentRecord& r) { return r.frame_number == 100; });
    // The copy keeps its times, so it adds an interval of zero. Frame 100 is searched by number
    // because the erase moved it to index 98.
    presents.insert(repeat + 1, *repeat);
    // Frame 150 late by 10 ms: the screen kept frame 149 for a second refresh.
    for (auto& r : presents) {
        // All later frames move too, so only the step from 149 to 150 grows, to 26.683 ms; moving
        // 150 alone would also shorten the step after it.
        if (r.frame_number >= 150) r.host_ns += 10'000'000;
    }
    const auto summary = bench::SummarizePacing(presents, kPeriod);
    EXPECT_EQ(summary.skipped, 2u);
    // The repeat, the gap over the skipped frames, and the late frame.
    EXPECT_EQ(summary.shown_twice, 3u);
    EXPECT_NEAR(summary.median_interval_ms, 16.683, 0.001);
    // Frames 49 and 52 are 50.049999 ms apart, just inside the tolerance around 50.049.
    EXPECT_NEAR(summary.max_interval_ms, 3 * 16.683, 0.001);
}

TEST(WindowPacing, TooFewPresentsGiveNoIntervals) {
    EXPECT_EQ(bench::SummarizePacing({}, kPeriod).presents, 0u);
    const auto one = bench::SummarizePacing(Steady(0, 1), kPeriod);
    EXPECT_EQ(one.presents, 1u);
    EXPECT_EQ(one.median_interval_ms, 0.0);
}

TEST(WindowPacing, LogHandsOverAndEmpties) {
    bench::PresentLog log;
    log.OnRenderer("software");
    log.OnPresent({1, 2, 3});
    log.OnPresent({2, 4, 6});
    const auto taken = log.Take();
    // Stops the test here, before the index below could run past a short list.
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1].frame_number, 2u);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(log.Renderer(), "software");
}

}  // namespace
