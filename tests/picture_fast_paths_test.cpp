// picture_fast_paths_test.cpp -- what the machine can see while the decoder
// draws: at every moment that time passes (a poll made in full, a file read,
// a window move) display memory holds exactly the pixels drawn so far, over
// whatever was there before
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "pc/virtual/private/video_card.h"
#include "picture_gif_builder.h"

namespace {

using namespace picture_test;

constexpr uint8_t kBackground = 0xA5;   // neither a pixel of these pictures nor a zero
constexpr size_t kChecked = size_t(kScreenWidth) * (kScreenHeight + 1);

// Display memory as it must look once the first k pixels of the stream are
// drawn, for some k: each byte's place in the stream (-1: not the image's)
// and its final value.
struct Layout {
    std::vector<long> rank;
    std::vector<uint8_t> final_bytes;
    size_t low = 0, high = 0;   // the bytes a look checks: the image's, and 16 on either side
};

Layout MakeLayout(int left, int top, int width, int height, bool interlaced, const std::vector<uint8_t>& pixels) {
    Layout l{std::vector<long>(kChecked, -1), std::vector<uint8_t>(kChecked, kBackground)};
    std::vector<int> rows;
    const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
        for (int y = interlaced ? first[pass] : 0; y < height; y += interlaced ? step[pass] : 1) rows.push_back(y);
    }
    long k = 0;
    for (int y : rows) {
        for (int x = 0; x < width; ++x) {
            const size_t at = size_t(left + x) + size_t(top + y) * kScreenWidth;
            l.rank[at] = k++;
            l.final_bytes[at] = pixels[size_t(y) * size_t(width) + size_t(x)];
        }
    }
    l.low = size_t(left + top * kScreenWidth) - std::min<size_t>(16, size_t(left + top * kScreenWidth));
    l.high = std::min(kChecked, size_t(left + width + (top + height - 1) * kScreenWidth) + 16);
    return l;
}

// Empty when the memory is a drawn prefix of the stream over the background.
std::string Verdict(const Layout& l, std::span<const uint8_t> memory) {
    long last_drawn = -1, first_undrawn = LONG_MAX;
    for (size_t at = l.low; at < l.high; ++at) {
        const uint8_t b = memory[at];
        if (l.rank[at] < 0) {
            if (b != kBackground) return "byte " + std::to_string(at) + " outside the image changed";
            continue;
        }
        if (b == l.final_bytes[at]) {
            if (b != kBackground) last_drawn = std::max(last_drawn, l.rank[at]);
        } else if (b == kBackground) {
            first_undrawn = std::min(first_undrawn, l.rank[at]);
        } else {
            return "byte " + std::to_string(at) + " holds " + std::to_string(b) + ", neither its pixel nor the old value";
        }
    }
    if (last_drawn >= first_undrawn) {
        return "pixel " + std::to_string(last_drawn) + " is drawn before pixel " + std::to_string(first_undrawn);
    }
    return {};
}

struct Case {
    std::string name;
    std::string card;
    std::vector<uint8_t> gif;
    Layout layout;
    int64_t look_every_ns;   // some fifty to two hundred looks per decode
};

std::vector<uint8_t> StoredPicture() {
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/data/picture.gif", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Case Made(const std::string& name, const std::string& card, Image image, int64_t look_every_ns) {
    image.pixels = TestPixels(image.width, image.height, image.depth, uint32_t(image.width + image.height));
    const Layout layout = MakeLayout(image.left, image.top, image.width, image.height, image.interlaced, image.pixels);
    return {name, card, MakeGif(image), layout, look_every_ns};
}

Image Shape(int left, int top, int width, int height, bool interlaced, int depth) {
    Image image;
    image.left = left;
    image.top = top;
    image.width = width;
    image.height = height;
    image.interlaced = interlaced;
    image.depth = depth;
    image.blocks = RandomBlocks;
    return image;
}

TEST(DecodeWhileTimePasses, DisplayMemoryHoldsOnlyWhatWasDrawn) {
    std::vector<Case> cases;
    {
        const std::vector<uint8_t> gif = StoredPicture();
        const Reference ref = DecodeWithGiflib(gif);
        ASSERT_TRUE(ref.ok);
        const Layout layout = MakeLayout(0, 0, kScreenWidth, kScreenHeight, false, ref.pixels);
        cases.push_back({"stored", "vbe", gif, layout, 1'000'000});
        cases.push_back({"stored_128k_window", "vbe128", gif, layout, 1'000'000});
    }
    // Depth 7: no pixel is the background. Rows that end inside the line, in
    // every pass, and rows that run past the line's end.
    cases.push_back(Made("offset_interlaced", "vbe", Shape(100, 50, 200, 100, true, 7), 53'000));
    cases.push_back(Made("wide_offset", "vbe", Shape(37, 11, 601, 469, false, 7), 1'500'000));
    cases.push_back(Made("past_the_line_end", "vbe", Shape(630, 100, 20, 30, false, 7), 5'000));
    cases.push_back(Made("two_colours", "vbe", Shape(3, 7, 317, 203, true, 1), 97'000));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int snapshots = 0;
        std::string first_fault;
        // A host timer now and then: the polls around it are made in full,
        // and each firing looks at display memory.
        std::function<void()> look = [&] {
            ++snapshots;
            const std::string verdict = Verdict(c.layout, pc::DisplayMemory().first(kChecked));
            if (first_fault.empty() && !verdict.empty()) {
                first_fault = "at snapshot " + std::to_string(snapshots) + ": " + verdict;
            }
            pc::ScheduleAt(pc::NowNs() + c.look_every_ns, look);
        };
        pc::MachineConfig config;
        config.card = c.card;
        const LoadResult run = LoadOnMachine(c.gif, config, [&] {
            auto& vram = pc::detail::Card().vram;
            std::fill(vram.begin(), vram.begin() + long(kChecked), kBackground);
            pc::ScheduleAt(pc::NowNs() + c.look_every_ns, look);
        });
        ASSERT_EQ(run.exit_code, 0);
        EXPECT_GT(snapshots, 40);
        EXPECT_EQ(first_fault, "");
        std::vector<uint8_t> after(run.screen);
        after.insert(after.end(), run.beyond.begin(), run.beyond.end());
        after.resize(kChecked);
        std::vector<uint8_t> expected = c.layout.final_bytes;
        EXPECT_EQ(FirstDifference(after, expected), -1);
    }
}

}  // namespace
