// picture_decoder_test.cpp -- the LZW decoder and the loader against giflib, the
// decoder's own answers where they differ from a standard decoder, and
// damaged streams
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/lzw_decoder.h"
#include "picture_gif_builder.h"

namespace {

using namespace picture_test;

struct Case {
    std::string name;
    Image image;
};

Image Picture(int left, int top, int width, int height, int depth) {
    Image image;
    image.left = left;
    image.top = top;
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.pixels = TestPixels(width, height, depth, uint32_t(width * 31 + height + depth));
    return image;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (int depth = 1; depth <= 8; ++depth) {
        cases.push_back({"depth" + std::to_string(depth), Picture(0, 0, 160, 90, depth)});
    }
    cases.push_back({"full_screen", Picture(0, 0, 640, 480, 8)});
    cases.push_back({"offset", Picture(100, 50, 200, 100, 8)});
    for (int height : {1, 2, 3, 5, 480}) {
        Image image = Picture(height == 480 ? 0 : 20, height == 480 ? 0 : 7, height == 480 ? 640 : 33, height, 8);
        image.interlaced = true;
        cases.push_back({"interlaced_height" + std::to_string(height), image});
    }
    {
        Image image = Picture(10, 10, 300, 200, 8);
        image.blocks = OneByteBlocks;
        cases.push_back({"one_byte_blocks", image});
    }
    {
        Image image = Picture(10, 10, 300, 200, 6);
        image.blocks = RandomBlocks;
        cases.push_back({"random_blocks", image});
    }
    for (int every : {1, 2, 37, 600}) {
        Image image = Picture(0, 0, 320, 240, 8);
        image.clear_every = every;
        image.blocks = RandomBlocks;
        cases.push_back({"clear_every" + std::to_string(every), image});
    }
    {
        // Long runs fill the table with long strings: many full tables.
        Image image = Picture(0, 0, 640, 480, 8);
        for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t((i / 9000) % 3);
        cases.push_back({"long_strings", image});
    }
    {
        // Flat areas with ragged edges: strings of some tens of pixels that
        // repeat what was drawn rows before.
        Image image = Picture(0, 0, 640, 480, 8);
        uint32_t seed = 777;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                seed = seed * 1664525u + 1013904223u;
                image.pixels[size_t(y) * 640 + size_t(x)] = uint8_t(((x / 53 + y / 41) * 37 + ((seed >> 28) == 0)) % 251);
            }
        }
        cases.push_back({"flat_areas", image});
    }
    {
        // A frame of one colour with a few boxes: strings of hundreds of
        // pixels, each a copy of one written a moment before.
        Image image = Picture(84, 91, 472, 298, 8);
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            const size_t x = i % 472, y = i / 472;
            image.pixels[i] = (x > 100 && x < 160 && y > 30 && y < 70) || (x > 300 && y > 250) ? uint8_t(200 + y % 3) : 17;
        }
        cases.push_back({"long_runs", image});
    }
    {
        Image image = Picture(0, 0, 640, 480, 8);
        image.deferred_clear = true;
        cases.push_back({"deferred_clear", image});
    }
    {
        // A minimum code size above the table's depth: codes below the clear
        // code are single pixels, as for a standard decoder.
        Image image = Picture(0, 0, 64, 64, 4);
        image.min_code_size = 7;
        cases.push_back({"min_code_size_above_depth", image});
    }
    {
        Image image = Picture(0, 0, 64, 64, 1);
        image.min_code_size = 2;
        cases.push_back({"one_bit_code_size_2", image});
    }
    return cases;
}

class AgainstGiflib : public ::testing::TestWithParam<Case> {};

TEST_P(AgainstGiflib, SameScreen) {
    const Image& image = GetParam().image;
    const std::vector<uint8_t> gif = MakeGif(image);
    const Reference ref = DecodeWithGiflib(gif);
    ASSERT_TRUE(ref.ok);
    ASSERT_EQ(ref.pixels, image.pixels) << "the test's encoder and giflib disagree";

    // History takes what the heap spares: several blocks, one (it runs out
    // inside a table generation, and strings are spelt from there on), or
    // none beside the two buffers (every string spelt). The screen is the same.
    const auto expected = ExpectedScreen(ref.left, ref.top, ref.width, ref.height, ref.pixels);
    const uint32_t most_blocks = GetParam().name == "long_strings" ? 2 : 1;
    struct Heap {
        uint32_t bytes;
        uint16_t blocks;   // History blocks at least (0: exactly none)
    };
    for (const Heap heap : {Heap{550000, uint16_t(most_blocks)}, Heap{3u * DecodeBufferSize, 1}, Heap{2u * DecodeBufferSize, 0}}) {
        SCOPED_TRACE(heap.bytes);
        pc::MachineConfig config;
        config.heap_bytes = heap.bytes;
        const LoadResult run = LoadOnMachine(gif, config);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(FirstDifference(run.screen, expected), -1);
        EXPECT_EQ(FirstDifference(run.beyond, std::vector<uint8_t>(run.beyond.size())), -1);
        if (heap.blocks == 0) {
            EXPECT_EQ(HistoryBlockCount, 0);
        } else {
            EXPECT_GE(HistoryBlockCount, heap.blocks);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, AgainstGiflib, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Hand-made code streams, minimum code size 8 and 8 bits per pixel unless
// said otherwise: codes 256 clear, 257 end, table codes from 258.
struct CodeCase {
    std::string name;
    std::vector<std::pair<uint32_t, int>> codes;   // code, width
    std::vector<uint8_t> pixels;                   // expected, from the image's top-left
};

Image Strip(int width) {
    Image image;
    image.width = width;
    image.height = 1;
    return image;
}

std::vector<uint8_t> CodesToGif(const std::vector<std::pair<uint32_t, int>>& codes, int width, int depth = 8,
                                int min_code_size = 8) {
    BitWriter bits;
    for (auto [code, w] : codes) bits.Put(code, w);
    Image image = Strip(width);
    image.depth = depth;
    std::vector<uint8_t> gif = Assemble(image, ImageData(min_code_size, bits.Bytes()));
    gif.push_back(0x3B);
    return gif;
}

TEST(DecodeImage, OwnAnswersWhereAStandardDecoderDiffers) {
    const std::vector<CodeCase> cases = {
        // The code after a clear code is a pixel, whatever it is: EndCode and
        // PixelMask, and decoding ends.
        {"clear_then_end", {{256, 9}, {257, 9}, {5, 9}}, {1}},
        // A second clear code is a pixel, ClearCode and PixelMask, and the
        // table is not reset again.
        {"two_clears", {{256, 9}, {256, 9}, {7, 9}, {8, 9}, {257, 9}}, {0, 7, 8}},
        // A code equal to NextFree: the string before, then its first pixel;
        // it becomes entry NextFree (258), used again right after.
        {"code_equal_to_next_free", {{256, 9}, {4, 9}, {258, 9}, {258, 9}, {257, 9}}, {4, 4, 4, 4, 4}},
        {"kwkwk_after_a_table_code", {{256, 9}, {1, 9}, {2, 9}, {258, 9}, {260, 9}, {257, 9}},
         {1, 2, 1, 2, 1, 2, 1}},
        // A first code that is the end code: nothing is drawn, as for a
        // standard decoder.
        {"first_code_is_the_end_code", {{257, 9}, {5, 9}, {257, 9}}, {}},
        // The first code need not be a clear code.
        {"no_leading_clear", {{3, 9}, {9, 9}, {258, 9}, {257, 9}}, {3, 9, 3, 9}},
        // A code above NextFree is read as NextFree.
        {"code_above_next_free", {{256, 9}, {6, 9}, {400, 9}, {257, 9}}, {6, 6, 6}},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadResult run = LoadOnMachine(CodesToGif(c.codes, 64));
        EXPECT_EQ(run.exit_code, 0);
        std::vector<uint8_t> expected(size_t(kScreenWidth) * kScreenHeight);
        std::copy(c.pixels.begin(), c.pixels.end(), expected.begin());
        EXPECT_EQ(FirstDifference(run.screen, expected), -1);
    }
}

TEST(DecodeImage, CodeWidthGrowsWithTheTableAndStaysAt12WhenFull) {
    // Literal codes only, no clear after the first: the width follows NextFree.
    Image image = Strip(640);
    BitWriter bits;
    int width = 9;
    bits.Put(256, width);
    uint32_t next_free = 258;
    std::vector<uint8_t> expected;
    for (int i = 0; i < 4200; ++i) {
        const uint8_t pixel = uint8_t((i * 7) % 256);
        bits.Put(pixel, width);
        expected.push_back(pixel);
        if (i > 0 && next_free < 4096) ++next_free;
        if (next_free >= (1u << width) && width < 12) ++width;
    }
    bits.Put(257, width);
    image.height = 7;
    std::vector<uint8_t> gif = Assemble(image, ImageData(8, bits.Bytes(), RandomBlocks));
    gif.push_back(0x3B);
    const LoadResult run = LoadOnMachine(gif);
    EXPECT_EQ(run.exit_code, 0);
    std::vector<uint8_t> screen(size_t(kScreenWidth) * kScreenHeight);
    std::copy(expected.begin(), expected.end(), screen.begin());
    EXPECT_EQ(FirstDifference(run.screen, screen), -1);
}

// Streams that are not well formed: every one ends, the program goes on, and
// nothing lands outside the image.
TEST(DecodeImage, DamagedStreamsEndWithoutFault) {
    Image image = Picture(100, 50, 200, 100, 8);
    const std::vector<uint8_t> good = MakeGif(image);
    const size_t data_start = 13 + 768 + 10;

    std::vector<std::pair<std::string, std::vector<uint8_t>>> streams;
    for (size_t cut : {data_start, data_start + 1, data_start + 2, data_start + 300, good.size() - 3}) {
        streams.push_back({"cut_at_" + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + long(cut))});
    }
    {
        // The end code missing: the terminator, then the trailer and bytes that
        // would read as further blocks.
        BitWriter bits;
        bits.Put(256, 9);
        for (int i = 0; i < 50; ++i) bits.Put(uint32_t(i), 9);
        std::vector<uint8_t> gif = Assemble(image, ImageData(8, bits.Bytes()));
        gif.push_back(0x3B);
        for (int i = 0; i < 2000; ++i) gif.push_back(uint8_t(i * 37));
        streams.push_back({"no_end_code", gif});
    }
    for (int m : {0, 1, 9, 12, 255}) {
        std::vector<uint8_t> gif = good;
        gif[data_start] = uint8_t(m);
        streams.push_back({"min_code_size_" + std::to_string(m), gif});
    }
    {
        // Random codes at growing widths: codes far above NextFree, clear codes
        // followed by table codes, and stale entries.
        BitWriter bits;
        uint32_t seed = 99;
        for (int i = 0; i < 60000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            bits.Put(seed >> 20, 12);
        }
        std::vector<uint8_t> gif = Assemble(image, ImageData(8, bits.Bytes(), RandomBlocks));
        streams.push_back({"random_codes", gif});
    }
    {
        // Strings as long as the table allows, growing by one at every code,
        // more pixels than the image holds.
        BitWriter bits;
        bits.Put(256, 9);
        bits.Put(0, 9);
        int width = 9;
        for (uint32_t next = 258; next < 4096; ++next) {
            bits.Put(next, width);
            if (next + 1 >= (1u << width) && width < 12) ++width;
        }
        for (int i = 0; i < 3000; ++i) bits.Put(4095, 12);
        std::vector<uint8_t> gif = Assemble(image, ImageData(8, bits.Bytes()));
        streams.push_back({"longest_strings", gif});
    }
    {
        // Sub-block lengths that run past the end of the file.
        std::vector<uint8_t> gif = Assemble(image, {8, 255, 0x00, 0x01});
        streams.push_back({"block_past_end", gif});
    }
    {
        // A local colour table, left in the stream: its first byte is taken as
        // the minimum code size.
        std::vector<uint8_t> gif = good;
        gif[data_start - 1] = 0x87;
        streams.push_back({"local_table_flag", gif});
    }
    for (const auto& [name, gif] : streams) {
        SCOPED_TRACE(name);
        const LoadResult run = LoadOnMachine(gif);
        EXPECT_EQ(run.exit_code, 0);
        // Only the image's rectangle may change.
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) {
                if (x >= 100 && x < 300 && y >= 50 && y < 150) continue;
                ASSERT_EQ(run.screen[size_t(y) * kScreenWidth + size_t(x)], 0) << x << "," << y;
            }
        }
        EXPECT_TRUE(AllZero(run.beyond));
    }
}

TEST(DecodeImage, AStreamCutShortKeepsWhatItDelivered) {
    Image image = Picture(0, 0, 640, 100, 8);
    const std::vector<uint8_t> good = MakeGif(image);
    // Half of the data, ending at the terminator: the pixels decoded so far.
    const size_t data_start = 13 + 768 + 10;
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(data_start + (good.size() - data_start) / 2));
    const LoadResult run = LoadOnMachine(cut);
    EXPECT_EQ(run.exit_code, 0);
    const auto expected = ExpectedScreen(0, 0, 640, 100, image.pixels);
    const long first_zero_row = 20;   // well within the decoded half
    for (long i = 0; i < first_zero_row * kScreenWidth; ++i) ASSERT_EQ(run.screen[size_t(i)], expected[size_t(i)]) << i;
    EXPECT_TRUE(AllZero(std::vector<uint8_t>(run.screen.begin() + 100 * kScreenWidth, run.screen.end())));
}

}  // namespace
