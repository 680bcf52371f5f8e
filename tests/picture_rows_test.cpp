// picture_rows_test.cpp -- the row sequencer: row orders, and the decoder's
// strings against single pixels
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/bank.h"
#include "display/vesa.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "picture/row_sequencer.h"
#include "picture_gif_builder.h"
#include "show_fixture.h"

namespace {

ImageDescriptor Image(int16_t left, int16_t top, int16_t width, int16_t height, bool interlaced) {
    ImageDescriptor d{};
    d.Separator = 0x2C;
    d.Left = left;
    d.Top = top;
    d.Width = width;
    d.Height = height;
    d.Interlaced = interlaced ? 1 : 0;
    return d;
}

// Runs `body` on a machine in mode 101h with the card's bank routine.
void OnScreen(const std::string& card, const std::function<void()>& body) {
    pc::MachineConfig config;
    config.card = card;
    pc::PowerOn(config);
    bool ran = false;
    const int exit_code = pc::RunProgram([&] {
        DisplayInit();
        if (!DetectVesa()) pc::Halt(99);
        SetVesaMode(1);
        body();
        ran = true;
        pc::Halt(0);
    });
    ASSERT_EQ(exit_code, 0);
    ASSERT_TRUE(ran) << "the card " << card << " ended the program before the body ran";
}

// The rows, relative to Top, in the order the sequencer fills them; each row
// must run from Left to its right edge.
std::vector<int> RowOrder(const ImageDescriptor& d, int pixels) {
    std::vector<int> rows;
    OnScreen("vbe", [&] {
        StartImage(d);
        for (int i = 0; i < pixels; ++i) {
            if (PosX == d.Left) rows.push_back(PosY - d.Top);
            EXPECT_EQ(PosX, d.Left + i % d.Width);
            EmitPixel(d, 1);
        }
    });
    return rows;
}

TEST(EmitPixel, RowOrders) {
    struct Case {
        std::string name;
        ImageDescriptor image;
        std::vector<int> rows;
    };
    std::vector<int> offset_rows;
    for (int r = 0; r < 100; ++r) offset_rows.push_back(r);
    const std::vector<Case> cases = {
        {"interlaced_1", Image(3, 9, 4, 1, true), {0}},
        {"interlaced_2", Image(3, 9, 4, 2, true), {0, 1}},
        {"interlaced_3", Image(3, 9, 4, 3, true), {0, 2, 1}},
        {"interlaced_5", Image(3, 9, 4, 5, true), {0, 4, 2, 1, 3}},
        {"interlaced_9", Image(0, 0, 2, 9, true), {0, 8, 4, 2, 6, 1, 3, 5, 7}},
        {"offset", Image(100, 50, 200, 100, false), offset_rows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RowOrder(c.image, c.image.Width * c.image.Height), c.rows);
    }
}

TEST(EmitPixel, InterlacedFullScreenPasses) {
    const std::vector<int> rows = RowOrder(Image(0, 0, 640, 480, true), 640 * 480);
    ASSERT_EQ(rows.size(), 480u);
    std::vector<int> expected;
    for (int y = 0; y < 480; y += 8) expected.push_back(y);
    for (int y = 4; y < 480; y += 8) expected.push_back(y);
    for (int y = 2; y < 480; y += 4) expected.push_back(y);
    for (int y = 1; y < 480; y += 2) expected.push_back(y);
    EXPECT_EQ(rows, expected);
}

TEST(EmitPixel, PixelsPastTheImageAreDropped) {
    OnScreen("vbe", [] {
        const ImageDescriptor d = Image(100, 50, 200, 3, false);
        StartImage(d);
        for (int i = 0; i < 200 * 3 + 500; ++i) EmitPixel(d, 7);
        EXPECT_EQ(PosX, 100);
        EXPECT_EQ(PosY, 53);   // the row below the image, nothing drawn there
        const auto memory = pc::DisplayMemory();
        for (int x = 0; x < 640; ++x) {
            EXPECT_EQ(memory[53 * 640 + x], 0) << x;
            EXPECT_EQ(memory[52 * 640 + x], (x >= 100 && x < 300) ? 7 : 0) << x;
        }
    });
}

// The decoder stores whole strings along a row where it can: it must leave
// the same display memory and move the window at the same pixels as the same
// pixels handed to EmitPixel one by one.
struct Outcome {
    std::vector<uint8_t> memory;
    std::vector<pc::Regs> calls;
};

Outcome Finish(std::vector<pc::Regs> calls) {
    Outcome out{{}, std::move(calls)};
    const auto memory = pc::DisplayMemory();
    out.memory.assign(memory.begin(), memory.begin() + 1024 * 1024);
    return out;
}

Outcome OnePixelAtATime(const std::string& card, const ImageDescriptor& d, const std::vector<uint8_t>& pixels) {
    std::vector<pc::Regs> calls;
    OnScreen(card, [&] {
        pc::StartTrace();
        StartImage(d);
        for (uint8_t p : pixels) EmitPixel(d, p);
        calls = show_test::Int10Calls(pc::TakeTrace());
    });
    return Finish(std::move(calls));
}

TEST(DecodeImage, StringsLandAsSinglePixelsWould) {
    struct Case {
        std::string card;
        ImageDescriptor image;
    };
    const std::vector<Case> cases = {
        {"vbe", Image(0, 0, 640, 480, false)},
        {"vbe128", Image(0, 0, 640, 480, false)},
        {"vbe", Image(0, 0, 640, 480, true)},
        {"vbe128", Image(37, 11, 601, 469, true)},
        {"vbe", Image(100, 50, 200, 100, false)},
        {"vbe", Image(630, 100, 20, 30, false)},   // rows run past the line's end
        // Row 102's last pixel is the first of bank 1 (x 256), or the last of bank 0.
        {"vbe", Image(100, 95, 157, 12, false)},
        {"vbe", Image(0, 95, 256, 12, false)},
        {"vbe128", Image(200, 200, 57, 30, true)},
        {"vbe-window-b-readonly", Image(5, 5, 500, 300, false)},
        {"vbe-window-b", Image(3, 200, 637, 90, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card + " " + std::to_string(c.image.Left) + "," + std::to_string(c.image.Top) +
                     (c.image.Interlaced ? " interlaced" : ""));
        picture_test::Image image;
        image.left = c.image.Left;
        image.top = c.image.Top;
        image.width = c.image.Width;
        image.height = c.image.Height;
        image.interlaced = c.image.Interlaced != 0;
        // Long runs and noise: strings of one pixel up to hundreds, across
        // rows and banks.
        image.pixels.resize(size_t(image.width) * size_t(image.height));
        uint32_t seed = 5;
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            image.pixels[i] = (i / 1500) % 3 == 0 ? uint8_t(1 + (i / 4000) % 7) : uint8_t(1 + (seed >> 24) % 5);
        }
        const picture_test::LoadResult run = picture_test::LoadOnMachine(picture_test::MakeGif(image), show_test::Card(c.card));
        ASSERT_EQ(run.exit_code, 0);
        const Outcome decoded = Finish(show_test::Int10Calls(run.trace));
        const Outcome single = OnePixelAtATime(c.card, c.image, picture_test::StreamOrder(image));
        ASSERT_EQ(decoded.calls.size(), single.calls.size());
        for (size_t i = 0; i < single.calls.size(); ++i) {
            EXPECT_EQ(decoded.calls[i].ax, single.calls[i].ax) << i;
            EXPECT_EQ(decoded.calls[i].bx, single.calls[i].bx) << i;
            EXPECT_EQ(decoded.calls[i].dx, single.calls[i].dx) << i;
        }
        EXPECT_TRUE(decoded.memory == single.memory);
    }
}

}  // namespace
