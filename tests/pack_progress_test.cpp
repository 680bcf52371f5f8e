// pack_progress_test.cpp -- the lines a long pack prints, and the silence of a short one
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "test_support.h"
#include "tools/pack/progress.h"

namespace {

using namespace std::chrono_literals;

// Runs pack::Progress against a real file and checks the whole text it leaves there. Each test
// hands Capture's stream to a Progress, then reads the file back by path through a separate
// stream. The delay given to Progress picks the case: 1h keeps it silent, 0ms makes it due at
// once. Capture is declared first, so the stream stays open until the Progress is destroyed.
struct Capture : test_support::TempDir {
    Capture() : TempDir("progress"), err_path(*this / "err"), file(std::fopen(err_path.c_str(), "w")) {}
    ~Capture() { std::fclose(file); }
    std::string Text() const {
        std::ifstream in(err_path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // What was written once it holds `lines` lines (or after 10 s).
    std::string WaitForLines(int lines) const {
        for (int i = 0; i < 1000; ++i) {
            const std::string text = Text();
            // Counts line ends, so a line still being written does not end the wait.
            if (std::count(text.begin(), text.end(), '\n') >= lines) return text;
            std::this_thread::sleep_for(10ms);
        }
        return Text();
    }
    // Must stay above file: members are initialised in this order, and fopen needs the path.
    std::filesystem::path err_path;
    std::FILE* file;
};

TEST(PackProgress, QuietWhileThePackIsShort) {
    Capture err;
    {
        // The inner scope ends before the text is read, so output from the destructor would count
        // too.
        pack::Progress progress(err.file, 1h);
        progress.Step("reading the inputs");
        progress.Step("converting photo.jpg");
        progress.Finish();
    }
    EXPECT_EQ(err.Text(), "");
}

TEST(PackProgress, OnceDueTheStepUnderWayThenEachStepAndTheTotal) {
    Capture err;
    pack::Progress progress(err.file, 0ms);
    progress.Step("converting photo.jpg");
    // Without this wait the next Step could come before the first line is printed.
    err.WaitForLines(1);
    // No wait follows: this line must appear even though Finish comes at once.
    progress.Step("writing show.EXE");
    progress.Finish();
    const std::regex expected(
        "velmora-pack: converting photo\\.jpg \\([0-9]+\\.[0-9] s so far\\)\n"
        "velmora-pack: writing show\\.EXE \\([0-9]+\\.[0-9] s so far\\)\n"
        "velmora-pack: done in [0-9]+\\.[0-9] s\n");
    // regex_match must cover the whole text, so a repeated or extra line fails.
    EXPECT_TRUE(std::regex_match(err.Text(), expected)) << err.Text();
}

TEST(PackProgress, AFailedPackHasNoTotal) {
    Capture err;
    {
        pack::Progress progress(err.file, 0ms);
        progress.Step("converting photo.jpg");
        err.WaitForLines(1);
    }   // left without Finish, as a PackError leaves it
    const std::regex expected("velmora-pack: converting photo\\.jpg \\([0-9.]+ s so far\\)\n");
    EXPECT_TRUE(std::regex_match(err.Text(), expected)) << err.Text();
}

}  // namespace
