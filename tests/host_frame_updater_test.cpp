// host_frame_updater_test.cpp -- the window's frame kept up to date from what changed equals a whole
// conversion at every retrace of the show, and converts only the rows that changed
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/frame_updater.h"
#include "pc/virtual/machine.h"
#include "show/run_show.h"
#include "show_fixture.h"

namespace {

constexpr int64_t kSecondNs = 1'000'000'000LL;
constexpr int kBandTop = 419, kBandBottom = 458;

// Every retrace: the updater's picture against pc::RenderFrame, and which rows it converted.
class Check : public pc::FrameSink {
public:
    void OnRetrace(uint64_t frame_number, int64_t time_ns) override {
        pc::RenderIndexedFrame(scan_);
        updater_.Update(scan_);
        pc::RenderFrame(whole_);
        ++frames;
        const pc::Frame& kept = updater_.Picture();
        if (kept.width != whole_.width || kept.height != whole_.height || kept.pixels != whole_.pixels) {
            if (mismatches++ == 0) {
                first_mismatch = "frame " + std::to_string(frame_number) + " at " +
                                 std::to_string(double(time_ns) / kSecondNs) + " s";
            }
        }
        // During the ticker only the band and the rows that hold its ink change.
        if (time_ns > 11 * kSecondNs && time_ns < 13 * kSecondNs && scan_.width == 640) {
            ++ticker_frames;
            for (int y = 0; y < scan_.height; ++y) {
                if (!updater_.Changed(y) || (y >= kBandTop && y <= kBandBottom)) continue;
                bool holds_ink = false;
                for (int x = 0; x < scan_.width; ++x) holds_ink |= scan_.indices[size_t(y * 640 + x)] == 255;
                ++(holds_ink ? ink_rows : needless_rows);
            }
        }
    }
    int frames = 0, mismatches = 0, ticker_frames = 0, needless_rows = 0, ink_rows = 0;
    std::string first_mismatch;

private:
    pc::IndexedFrame scan_;
    pc::Frame whole_;
    host::FrameUpdater updater_;
};

// Index 255, which the ticker cycles, in a few rows above the band as well.
uint8_t InkedPixel(int x, int y) { return (y == 30 || y == 300) && x % 7 == 0 ? 255 : show_test::PicturePixel(x, y); }

TEST(FrameUpdater, EveryFrameOfTheShowEqualsAWholeConversion) {
    const struct {
        const char* name;
        uint8_t (*pixel)(int, int);
        bool ink_outside_band;
    } cases[] = {
        {"a picture without the ticker's entry", show_test::PicturePixel, false},
        {"a picture using entry 255 above the band", InkedPixel, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show_test::TempDrive drive;
        show_test::ResourceBlock block = show_test::TypicalBlock();
        block.picture = show_test::MakePictureGif(c.pixel);
        drive.Write("velmora.EXE", block.File());
        Check check;
        pc::PowerOn(drive.Config());
        pc::AddFrameSink(&check);
        // Through the fade-in, the ticker, the fade-out, the text screens and their blinking cursor.
        pc::ScheduleKey(14 * kSecondNs, pc::Keystroke{' ', 0x39});
        EXPECT_EQ(pc::RunProgram([] { RunShow(); }), 0);
        pc::RemoveFrameSink(&check);
        EXPECT_GT(check.frames, 1000);
        EXPECT_EQ(check.mismatches, 0) << "first at " << check.first_mismatch;
        EXPECT_GT(check.ticker_frames, 100);
        EXPECT_EQ(check.needless_rows, 0);
        // The two inked rows whenever entry 255 changed colour (the cycle holds some colours twice).
        if (c.ink_outside_band) {
            EXPECT_GT(check.ink_rows, check.ticker_frames / 2);
        } else {
            EXPECT_EQ(check.ink_rows, 0);
        }
    }
}

pc::IndexedFrame Scan(int width, int height, uint8_t fill) {
    pc::IndexedFrame scan;
    scan.width = width;
    scan.height = height;
    scan.indices.assign(size_t(width) * size_t(height), fill);
    for (int i = 0; i < 256; ++i) scan.colours[size_t(i)] = uint32_t(i) * 0x010101u;
    return scan;
}

TEST(FrameUpdater, ConvertsOnlyTheRowsThatChanged) {
    // Rows 0-3 of 8 hold entry 1, rows 4-7 entry 2; row 6 holds entry 9 once too.
    pc::IndexedFrame base = Scan(5, 8, 1);
    for (int y = 4; y < 8; ++y) std::fill_n(base.indices.begin() + y * 5, 5, uint8_t(2));
    base.indices[6 * 5 + 3] = 9;
    const struct {
        const char* name;
        void (*change)(pc::IndexedFrame&);
        std::vector<int> rows;
    } cases[] = {
        {"nothing", [](pc::IndexedFrame&) {}, {}},
        {"one pixel", [](pc::IndexedFrame& s) { s.indices[2 * 5 + 4] = 7; }, {2}},
        {"the colour of entry 2", [](pc::IndexedFrame& s) { s.colours[2] = 0xFF0000; }, {4, 5, 6, 7}},
        {"the colour of entry 9", [](pc::IndexedFrame& s) { s.colours[9] = 0x00FF00; }, {6}},
        {"the colour of an entry no pixel holds", [](pc::IndexedFrame& s) { s.colours[200] = 1; }, {}},
        {"a pixel to another entry of the same colour",
         [](pc::IndexedFrame& s) { s.colours[3] = s.colours[1]; s.indices[0] = 3; }, {0}},
        {"the screen off", [](pc::IndexedFrame& s) { s.colours.fill(0); }, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"another size", [](pc::IndexedFrame& s) { s = Scan(5, 3, 1); }, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host::FrameUpdater updater;
        ASSERT_TRUE(updater.Update(base));
        pc::IndexedFrame next = base;
        c.change(next);
        EXPECT_EQ(updater.Update(next), !c.rows.empty());
        std::vector<int> rows;
        for (int y = 0; y < next.height; ++y) {
            if (updater.Changed(y)) rows.push_back(y);
        }
        EXPECT_EQ(rows, c.rows);
        std::vector<uint32_t> expected;
        for (uint8_t i : next.indices) expected.push_back(next.colours[i]);
        EXPECT_EQ(updater.Picture().pixels, expected);
    }
}

// While every entry holds one colour (the screen off as the picture is
// drawn) the indices are not looked at; once the colours differ (the fade-in's
// first entry) every pixel drawn meanwhile must show.
TEST(FrameUpdater, PixelsDrawnUnderOneColourShowWhenTheColoursDiffer) {
    const pc::IndexedFrame lit = Scan(5, 8, 1);
    pc::IndexedFrame off = lit;
    off.colours.fill(0);
    pc::IndexedFrame drawn = off;
    drawn.indices[2 * 5 + 1] = 7;
    std::fill_n(drawn.indices.begin() + 5 * 5, 5, uint8_t(9));
    pc::IndexedFrame first_entry = drawn;
    first_entry.colours[7] = 0xFF8000;
    pc::IndexedFrame grey = drawn;
    grey.colours.fill(0x404040);
    pc::IndexedFrame grey_drawn = grey;
    grey_drawn.indices[0] = 3;
    const std::vector<int> none, all = {0, 1, 2, 3, 4, 5, 6, 7};
    const struct {
        const char* name;
        const pc::IndexedFrame& scan;
        std::vector<int> rows;
    } steps[] = {
        {"the screen off from the start", off, all},
        {"lit", lit, all},
        {"the screen off", off, all},
        {"pixels drawn with the screen off", drawn, none},
        {"one entry faded in", first_entry, {2, 5}},
        {"the same again", first_entry, none},
        {"every entry grey", grey, all},
        {"a pixel drawn in grey", grey_drawn, none},
    };
    host::FrameUpdater updater;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(updater.Update(step.scan), !step.rows.empty());
        std::vector<int> rows;
        for (int y = 0; y < step.scan.height; ++y) {
            if (updater.Changed(y)) rows.push_back(y);
        }
        EXPECT_EQ(rows, step.rows);
        std::vector<uint32_t> expected;
        for (uint8_t i : step.scan.indices) expected.push_back(step.scan.colours[i]);
        EXPECT_EQ(updater.Picture().pixels, expected);
    }
}

}  // namespace
