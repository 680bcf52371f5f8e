// fuzz_corpus_test.cpp -- the fuzz targets' checks over their seed corpus, and the picture model against giflib
//
// The seeds (tests/fuzz/corpus/, written by tools/make_fuzz_corpus.py) hold
// the stored picture, small GIFs of each kind and the damaged cases; here
// they run through the same checks as in the fuzz targets, so that every
// build tests them, not only a clang build with libFuzzer. The model those
// checks trust is compared with giflib's decoding of well-formed pictures.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "giflib_read.h"
#include "show_fixture.h"
#include "test_support.h"
#include "tests/fuzz/check_loaders.h"
#include "tests/fuzz/check_pack_info.h"
#include "tests/fuzz/check_pack_readers.h"
#include "tests/fuzz/check_picture.h"
#include "tests/fuzz/picture_model.h"

namespace fs = std::filesystem;

namespace {

using test_support::Bytes;
using test_support::ReadBytes;

std::vector<fs::path> Seeds(const char* target) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(fs::path(VELMORA_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / target)) {
        files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct ThrowOnFailure {
    ThrowOnFailure() { fuzz::throw_on_failure = true; }
    ~ThrowOnFailure() { fuzz::throw_on_failure = false; }
};

template <typename Check>
void ReplaySeeds(const char* target, Check check) {
    ThrowOnFailure throwing;
    const std::vector<fs::path> seeds = Seeds(target);
    ASSERT_FALSE(seeds.empty());
    for (const fs::path& seed : seeds) {
        SCOPED_TRACE(seed.filename().string());
        const Bytes bytes = ReadBytes(seed);
        try {
            check(bytes);
        } catch (const fuzz::CheckFailed& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(FuzzCorpus, PictureSeedsDecodeAsTheModelSays) {
    ReplaySeeds("picture", [](const Bytes& b) { fuzz::CheckPicture(b, false); });
}

TEST(FuzzCorpus, LoaderSeedsLoadOrFailWithShortRead) {
    ReplaySeeds("loaders", [](const Bytes& b) { fuzz::CheckLoaders(b); });
}

TEST(FuzzCorpus, PackReaderSeedsMakeSectionsOrRefuseInLines) {
    ReplaySeeds("pack_readers", [](const Bytes& b) { fuzz::CheckPackReaders(b); });
}

TEST(FuzzCorpus, PackInfoSeedsGetACompleteReport) {
    ReplaySeeds("pack_info", [](const Bytes& b) { fuzz::CheckPackInfo(b); });
}

// giflib's raster of the first image, put on a 640-pixel-wide screen at its place.
bool GiflibDisplay(const Bytes& gif, Bytes& display) {
    const giflib_read::Gif f = giflib_read::Slurp(gif);
    if (!f) return false;
    const SavedImage& image = f->SavedImages[0];
    const GifImageDesc& d = image.ImageDesc;
    display.assign(picture_model::kDisplayMemoryBytes, 0);
    for (int y = 0; y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
            display[size_t(d.Top + y) * 640 + size_t(d.Left + x)] = image.RasterBits[size_t(y) * d.Width + x];
        }
    }
    return true;
}

TEST(PictureModel, AgreesWithGiflibOnWellFormedPictures) {
    std::vector<std::pair<std::string, Bytes>> pictures = {{"giflib 640 x 480", show_test::MakePictureGif()}};
    for (const char* name : {"stored_picture.gif", "bits1_24x16.gif", "bits2_24x16.gif", "bits4_24x16.gif",
                             "bits8_24x16.gif", "interlaced_h1.gif", "interlaced_h2.gif", "interlaced_h3.gif",
                             "interlaced_h5.gif", "interlaced_h17.gif", "placed_100_50.gif", "gif89a.gif",
                             "small_blocks.gif", "table_full.gif", "clear_every_5.gif"}) {
        pictures.emplace_back(name, ReadBytes(fs::path(VELMORA_SOURCE_DIR) / "tests/fuzz/corpus/picture" / name));
    }
    for (const auto& [name, gif] : pictures) {
        SCOPED_TRACE(name);
        Bytes reference;
        ASSERT_TRUE(GiflibDisplay(gif, reference)) << "giflib cannot read it";
        const picture_model::Outcome model = picture_model::Model(gif);
        EXPECT_TRUE(model.decoded);
        EXPECT_TRUE(model.display == reference);
        // Both cards' windows map the same memory for a picture within the first 1 MiB.
        EXPECT_TRUE(picture_model::Model(gif, {0x20000}).display == reference);
    }
}

}  // namespace
