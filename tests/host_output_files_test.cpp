// host_output_files_test.cpp -- output files take their name whole or not at all: PendingFile, WritePng, WriteNewPng
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/pending_file.h"
#include "host/png.h"
#include "pc/virtual/machine.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::ReadText;
using test_support::TempDir;

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

pc::Frame SmallFrame() {
    pc::Frame frame;
    frame.width = 4;
    frame.height = 2;
    frame.pixels = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x123456, 0xABCDEF};
    return frame;
}

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

TEST(OutputFiles, AHiddenFileBesideTheNameTakesItWhenCommitted) {
    const TempDir dir("output");
    WriteText(dir / "show.gif", "older");
    host::PendingFile file((dir / "show.gif").string());
    std::string error;
    const int fd = file.Create(error);
    ASSERT_GE(fd, 0) << error;
    ASSERT_EQ(write(fd, "newer", 5), 5);
    close(fd);
    // Beside it, hidden, with the extension kept last; the older file as it was.
    const fs::path hidden = file.WritePath();
    EXPECT_EQ(hidden.parent_path(), dir.path);
    EXPECT_TRUE(hidden.filename().string().starts_with(".velmora-")) << hidden;
    EXPECT_EQ(hidden.extension(), ".gif");
    EXPECT_EQ(ReadText(dir / "show.gif"), "older");

    EXPECT_FALSE(file.Commit(error, false)) << "replaced an existing file";
    EXPECT_NE(error.find("File exists"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(hidden)) << "the hidden file is kept for another name";
    ASSERT_TRUE(file.Commit(error)) << error;
    EXPECT_EQ(ReadText(dir / "show.gif"), "newer");
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"show.gif"});

    host::PendingFile discarded((dir / "other.gif").string());
    close(discarded.Create(error));
    discarded.Discard();
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"show.gif"});
}

TEST(OutputFiles, PngsReplaceWholeOrLeaveTheOlderFile) {
    const TempDir dir("output");
    std::string error;
    WriteText(dir / "shot.png", "older");
    ASSERT_TRUE(host::WritePng(SmallFrame(), (dir / "shot.png").string(), error)) << error;
    EXPECT_TRUE(ReadText(dir / "shot.png").starts_with(kPngSignature));
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"shot.png"});

    // A folder that is gone: a reason, and nothing written.
    EXPECT_FALSE(host::WritePng(SmallFrame(), (dir / "gone" / "shot.png").string(), error));
    EXPECT_NE(error.find("gone/shot.png"), std::string::npos) << error;
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"shot.png"});
}

// Ctrl+F5's files: never over an existing one, whoever made it.
TEST(OutputFiles, ANewPngTakesTheFirstFreeName) {
    const TempDir dir("output");
    const auto name = [&](int attempt) { return (dir / ("s-" + std::to_string(attempt) + ".png")).string(); };
    WriteText(dir / "s-1.png", "one");
    WriteText(dir / "s-2.png", "two");
    std::string error;
    EXPECT_EQ(host::WriteNewPng(SmallFrame(), name, error), name(3)) << error;
    EXPECT_EQ(ReadText(dir / "s-1.png"), "one");
    EXPECT_EQ(ReadText(dir / "s-2.png"), "two");
    EXPECT_TRUE(ReadText(dir / "s-3.png").starts_with(kPngSignature));
    EXPECT_EQ(host::WriteNewPng(SmallFrame(), name, error), name(4)) << error;
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"s-1.png", "s-2.png", "s-3.png", "s-4.png"}));
}

}  // namespace
