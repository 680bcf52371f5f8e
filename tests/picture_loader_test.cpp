// picture_loader_test.cpp -- LoadPicture: the stored picture, the keyboard, the
// heap, and streams it does not decode
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc_fixture.h"
#include "picture/lzw_decoder.h"
#include "picture_gif_builder.h"

namespace {

using namespace picture_test;

// Runs GIF streams through LoadPicture on the emulated machine and compares display memory,
// colours, exit code and trace with what a correct decode gives. The stored picture is checked
// byte by byte for its layout and decoded a second time with giflib; the other tests build streams
// with MakeGif from pixels they know. Several tests hand LoadOnMachine a callback that queues
// keys, schedules one or attaches a frame sink. Unwritten display memory reads as 0, and the
// partial-decode tests use that to tell how far drawing got.
std::vector<uint8_t> StoredPicture() {
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/data/picture.gif", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StoredPicture, HasTheShowsFormat) {
    const std::vector<uint8_t> gif = StoredPicture();
    // Header and screen descriptor take 13 bytes, the colour table 768, the image descriptor 10,
    // and at least two more must follow. It has to be an ASSERT, since the fixed offsets below
    // index the vector without a bounds check.
    ASSERT_GT(gif.size(), 13u + 768 + 10 + 2);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF87a");
    // GIF stores 16-bit values low byte first.
    EXPECT_EQ(gif[6] | (gif[7] << 8), 640);
    EXPECT_EQ(gif[8] | (gif[9] << 8), 480);
    // Bit 7 announces a global colour table and the low three bits, 7, give it 2^(7+1) = 256
    // entries. That is where the 768 bytes skipped below come from.
    EXPECT_EQ(gif[10], 0xD7);
    EXPECT_EQ(gif[11], 0);
    EXPECT_EQ(gif[12], 0);
    const size_t d = 13 + 768;   // the descriptor follows the table: no extension blocks
    const std::vector<uint8_t> descriptor(gif.begin() + long(d), gif.begin() + long(d + 10));
    // Left and top are 0, then 0x0280 = 640 and 0x01E0 = 480. The last byte, 0, means no local
    // colour table and no interlacing.
    EXPECT_EQ(descriptor, (std::vector<uint8_t>{0x2C, 0, 0, 0, 0, 0x80, 0x02, 0xE0, 0x01, 0x00}));
    EXPECT_EQ(gif[d + 10], 8);   // minimum code size
    // Each data sub-block starts with its length, so a step is that length plus one. The walk
    // stops on the zero length that ends the chain, or at the end of a cut-off file.
    size_t at = d + 11;
    while (at < gif.size() && gif[at] != 0) at += gif[at] + 1u;
    ASSERT_EQ(at + 2, gif.size()) << "the terminator, then only the trailer";
    EXPECT_EQ(gif.back(), 0x3B);

    // Palette index 255 is the ticker's cycling ink: the picture leaves it alone.
    const Reference ref = DecodeWithGiflib(gif);
    ASSERT_TRUE(ref.ok);
    EXPECT_EQ(std::count(ref.pixels.begin(), ref.pixels.end(), 255), 0);
}

TEST(StoredPicture, DecodesWithFiveWindowMovesAndItsColours) {
    const std::vector<uint8_t> gif = StoredPicture();
    const Reference ref = DecodeWithGiflib(gif);
    ASSERT_TRUE(ref.ok);
    const LoadResult run = LoadOnMachine(gif);
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(FirstDifference(run.screen, ref.pixels), -1);
    EXPECT_TRUE(AllZero(run.beyond));
    for (int i = 0; i < 256; ++i) {
        // The colour table starts at byte 13 with red, green and blue for each entry, so entry 2
        // is read from bytes 19, 20 and 21. The values must arrive unscaled.
        EXPECT_EQ(run.colours[size_t(i)].red, gif[13 + 3 * size_t(i)]);
        EXPECT_EQ(run.colours[size_t(i)].green, gif[14 + 3 * size_t(i)]);
        EXPECT_EQ(run.colours[size_t(i)].blue, gif[15 + 3 * size_t(i)]);
    }
    for (int i = 256; i < 512; ++i) ASSERT_EQ(run.colours[size_t(i)].red | run.colours[size_t(i)].blue, 0);

    // First the DAC write index 0, then windows B and A for banks 0 to 4.
    ASSERT_FALSE(run.trace.empty());
    EXPECT_EQ(run.trace[0].kind, pc::TraceEvent::Kind::PortOut);
    EXPECT_EQ(run.trace[0].port, 0x3C8);
    EXPECT_EQ(run.trace[0].value, 0);
    int port_writes = 0;
    // The comparison adds 1 for a port write and 0 for other events.
    for (const auto& e : run.trace) port_writes += e.kind == pc::TraceEvent::Kind::PortOut;
    EXPECT_EQ(port_writes, 1);
    const std::vector<pc::Regs> calls = show_test::Int10Calls(run.trace);
    // 640 x 480 is 307,200 bytes, which touches five banks of 65,536; each bank costs one call for
    // either window.
    ASSERT_EQ(calls.size(), 10u);
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].ax, 0x4F05);
        EXPECT_EQ(calls[i].bh(), 0);
        EXPECT_EQ(calls[i].bl(), i % 2 == 0 ? 1 : 0);
        // Calls come in pairs for the same bank: calls 0 and 1 carry 0, calls 8 and 9 carry 4.
        EXPECT_EQ(calls[i].dx, i / 2);
    }
}

// The first two pixels are fixed, nonzero and different, so a screen that stopped after one pixel
// can be told from one that stopped after two.
Image Small() {
    Image image;
    image.width = 320;
    image.height = 200;
    image.pixels = TestPixels(320, 200, 8, 3);
    image.pixels[0] = 9;
    image.pixels[1] = 17;
    return image;
}


TEST(DecodeImage, Keyboard) {
    const Image image = Small();
    const std::vector<uint8_t> gif = MakeGif(image);
    const auto full = ExpectedScreen(0, 0, 320, 200, image.pixels);
    struct Case {
        std::string name;
        std::vector<pc::Keystroke> keys;   // typed ahead
        int exit_code;
        int pixels_drawn;                  // -1: all
    };
    // One key is read per poll and one pixel is drawn per poll here, so pixels_drawn is the number
    // of the poll that sees Esc. An extended key gives 0 at one poll and its scan code at the
    // next, taking two polls for one keystroke.
    const std::vector<Case> cases = {
        {"esc_ends_at_the_first_poll", {{27, 0x01}}, 1, 1},
        {"other_keys_are_dropped", {{'a', 0x1E}, {' ', 0x39}}, 0, -1},
        {"extended_key_two_polls", {{0, 0x3B}}, 0, -1},
        // An extended key whose scan code is 27 reads as Esc at the second poll.
        {"extended_scan_27", {{0, 27}}, 1, 2},
        {"key_then_esc", {{'x', 0x2D}, {27, 0x01}}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadResult run = LoadOnMachine(gif, {}, [&] {
            for (const pc::Keystroke& k : c.keys) pc::PushKey(k);
        });
        EXPECT_EQ(run.exit_code, c.exit_code);
        // Where a case has Esc, it comes last, so an empty queue shows that the keys before it
        // were taken too.
        EXPECT_EQ(run.keys_left, 0u);
        std::vector<uint8_t> expected = full;
        if (c.pixels_drawn >= 0) {
            // Row 0 holds the first codes' pixels; these images' first codes are single pixels.
            std::fill(expected.begin() + c.pixels_drawn, expected.end(), 0);
        }
        EXPECT_EQ(FirstDifference(run.screen, expected), -1);
    }
}

TEST(DecodeImage, EscDuringTheDecodeLeavesWhatWasDrawn) {
    Image image = Small();
    image.height = 200;
    const std::vector<uint8_t> gif = MakeGif(image);
    const auto full = ExpectedScreen(0, 0, 320, 200, image.pixels);
    // The key arrives 2 ms of machine time after the callback runs, so the decoder has started
    // drawing by then.
    const LoadResult run = LoadOnMachine(gif, {}, [] { pc::ScheduleKey(pc::NowNs() + 2'000'000, {27, 0x01}); });
    EXPECT_EQ(run.exit_code, 1);
    // This is an offset into the 640-wide screen, not a pixel count. Everything before it matches
    // the finished picture.
    const long drawn = FirstDifference(run.screen, full);
    ASSERT_GT(drawn, 0) << "some pixels";
    ASSERT_LT(drawn, 320 * 199) << "not all";
    // From the first mismatch on the screen must still be black; a wrong colour or a stray later
    // pixel would fail here.
    EXPECT_TRUE(AllZero(std::vector<uint8_t>(run.screen.begin() + drawn, run.screen.end())));
}

// At every retrace during the decode, display memory holds the pixels drawn
// so far and nothing else: no byte after the last string, in its row or past
// the image's right edge, shows what a copy wrote ahead of it.
TEST(DecodeImage, EveryRetraceSeesOnlyThePixelsDrawn) {
    Image image;
    image.left = 8;
    image.width = 600;
    image.height = 400;
    image.pixels = TestPixels(600, 400, 8, 5);
    for (uint8_t& p : image.pixels) p = uint8_t(1 + p % 255);   // no pixel reads as not drawn yet
    const std::vector<uint8_t> gif = MakeGif(image);

    struct Watcher : pc::FrameSink {
        const Image* image = nullptr;
        int midway = 0;   // retraces that found the picture begun and not done
        std::string fault;
        void OnRetrace(uint64_t, int64_t) override {
            // The first fault is kept, as later retraces would replace it with its consequences.
            if (!fault.empty()) return;
            const auto memory = pc::DisplayMemory();
            size_t drawn = 0;
            const size_t total = image->pixels.size();
            for (size_t i = 0; i < total; ++i) {
                const size_t x = size_t(image->left) + i % size_t(image->width), y = i / size_t(image->width);
                const uint8_t got = memory[y * kScreenWidth + x];
                // drawn equals i only while every earlier pixel has matched. The first black pixel
                // freezes the count, and any nonzero pixel after it is a fault: with 2 drawn,
                // pixel 5 showing a colour lands in the branch below.
                if (drawn == i && got == image->pixels[i]) {
                    ++drawn;
                } else if (got != 0) {
                    fault = "pixel " + std::to_string(i) + " shows " + std::to_string(got) + " with " +
                            std::to_string(drawn) + " drawn";
                    return;
                }
            }
            for (size_t y = 0; y < kScreenHeight; ++y) {
                for (size_t x = 0; x < kScreenWidth; ++x) {
                    const bool inside = x >= size_t(image->left) && x < size_t(image->left + image->width) &&
                                        y < size_t(image->height);
                    if (!inside && memory[y * kScreenWidth + x] != 0) {
                        fault = "outside the image at " + std::to_string(x) + "," + std::to_string(y);
                        return;
                    }
                }
            }
            // Counts retraces that saw a partial picture; one before the first pixel or after the
            // last adds nothing.
            midway += drawn > 0 && drawn < total;
        }
    } watcher;
    watcher.image = &image;
    const LoadResult run = LoadOnMachine(gif, {}, [&] { pc::AddFrameSink(&watcher); });
    // The watcher is a local object, so the machine must let go of it before the test returns.
    pc::RemoveFrameSink(&watcher);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(watcher.fault, "");
    // Without this the test could pass with no retrace having looked at a half-drawn picture.
    EXPECT_GE(watcher.midway, 2) << "retraces during the decode";
    EXPECT_EQ(FirstDifference(run.screen, ExpectedScreen(8, 0, 600, 400, image.pixels)), -1);
}

TEST(DecodeImage, HeapTooSmallForItsBuffers) {
    const Image image = Small();
    const std::vector<uint8_t> gif = MakeGif(image);
    for (uint32_t heap : {60000u, 100000u}) {   // no buffer, or one but not two
        SCOPED_TRACE(heap);
        pc::MachineConfig config;
        config.heap_bytes = heap;
        const LoadResult run = LoadOnMachine(gif, config);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(AllZero(run.screen));
        // The colours are loaded before the buffers are requested, so a failed allocation leaves
        // the new palette over a black screen.
        EXPECT_EQ(run.colours[1].green, 254);   // the readers ran before
    }
}

TEST(DecodeImage, TwoBuffersExactlyAndTheHeapFreeAfterwards) {
    const Image image = Small();
    show_test::TempDrive drive;
    drive.Write("velmora.EXE", MakeGif(image));
    pc::MachineConfig config = drive.Config();
    // There is no spare byte, so any further heap request while both buffers are held would fail.
    config.heap_bytes = 2 * DecodeBufferSize;
    pc::PowerOn(config);
    uint32_t before = 0, after = 0;
    // The steps are run by hand here because the free heap has to be read inside the program,
    // directly before and after LoadPicture.
    const int exit_code = pc_test::RunBody([&] {
        DisplayInit();
        DetectVesa();
        SetVesaMode(1);
        before = pc::MaxAvail();
        LoadPicture("velmora.EXE", 0);
        after = pc::MaxAvail();
    });
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(before, 2u * DecodeBufferSize);
    EXPECT_EQ(after, before);
    const auto memory = pc::DisplayMemory();
    EXPECT_EQ(memory[0], 9);
    // The last pixel of a 320 x 200 image at the origin: row 199, column 319 on a 640-wide screen.
    EXPECT_EQ(memory[199 * 640 + 319], image.pixels.back());
}

TEST(LoadPicture, StopsWhenAReaderFails) {
    const Image image = Small();
    const std::vector<uint8_t> good = MakeGif(image);
    std::vector<uint8_t> extension(good.begin(), good.begin() + 13 + 768);
    // A complete graphics control extension: introducer, label, length 4, four data bytes and the
    // terminator. It is put between the colour table and the image descriptor, where the loader
    // expects the descriptor at once.
    extension.insert(extension.end(), {0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00});
    extension.insert(extension.end(), good.begin() + 13 + 768, good.end());
    std::vector<uint8_t> not_gif = good;
    not_gif[0] = 'g';
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> streams = {
        {"extension_block", extension}, {"not_gif", not_gif}, {"nothing_at_the_position", {}},
        {"header_only", std::vector<uint8_t>(good.begin(), good.begin() + 13 + 768)},
    };
    for (const auto& [name, bytes] : streams) {
        SCOPED_TRACE(name);
        const LoadResult run = LoadOnMachine(bytes);
        // A reader's failure returns quietly with code 0, unlike the heap shortage above, which
        // ends with 1.
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_TRUE(AllZero(run.screen));
        EXPECT_TRUE(run.trace.empty()) << "no DAC index, no window move";
    }
}

TEST(LoadPicture, MissingFileEndsAtThePositioning) {
    show_test::TempDrive drive;
    pc::PowerOn(drive.Config());
    // Nothing was written to the drive and no display set-up comes first, so the exit code stems
    // from the file access alone.
    const int exit_code = pc_test::RunBody([] { LoadPicture("velmora.EXE", 15363); });
    EXPECT_EQ(exit_code, 103);
}

}  // namespace
