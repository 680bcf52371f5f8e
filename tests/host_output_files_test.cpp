// host_output_files_test.cpp -- output files take their name whole or not at all: PendingFile, WritePng, WriteNewPng
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/common/output_names.h"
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

// A link is followed: the file it names takes the new bytes, the link stays.
TEST(OutputFiles, ALinkIsFollowedAndStays) {
    const TempDir dir("output");
    fs::create_directory(dir / "there");
    WriteText(dir / "there" / "shot.png", "older");
    fs::create_symlink("there/shot.png", dir / "link.png");
    fs::create_symlink("link.png", dir / "link-to-link.png");
    fs::create_symlink("there/new.png", dir / "dangling.png");
    std::string error;
    for (const char* name : {"link.png", "link-to-link.png", "dangling.png"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(host::WritePng(SmallFrame(), (dir / name).string(), error)) << error;
        EXPECT_TRUE(fs::is_symlink(dir / name));
    }
    EXPECT_TRUE(ReadText(dir / "there" / "shot.png").starts_with(kPngSignature));
    EXPECT_TRUE(ReadText(dir / "there" / "new.png").starts_with(kPngSignature));
    EXPECT_EQ(Names(dir / "there"), (std::vector<std::string>{"new.png", "shot.png"}));
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"dangling.png", "link-to-link.png", "link.png", "there"}));
}

// The hidden file carries its writer's process id; the first writer in a
// folder removes those of writers that are gone (killed before they could),
// never one of a writer still running.
TEST(OutputFiles, HiddenFilesOfWritersThatAreGoneAreRemoved) {
    const TempDir dir("output");
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string of_gone = ".velmora-" + std::to_string(gone) + "-abc123.mp4";
    const std::string of_running = ".velmora-" + std::to_string(getppid()) + "-abc123.mp4";
    const std::string not_ours = ".velmora-notes.txt";
    for (const std::string& name : {of_gone, of_running, not_ours}) WriteText(dir / name, "hidden");
    host::PendingFile file((dir / "show.gif").string());
    std::string error;
    const int fd = file.Create(error);
    ASSERT_GE(fd, 0) << error;
    close(fd);
    const std::string own = fs::path(file.WritePath()).filename().string();
    EXPECT_TRUE(own.starts_with(".velmora-" + std::to_string(getpid()) + "-")) << own;
    std::vector<std::string> expected = {of_running, not_ours, own};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir.path), expected);
}

// velmora.EXE and velmora-pack clean one folder with one scan and two
// prefixes, one the start of the other: each takes only its own writers'
// files, and never those of a writer still running (this one included).
TEST(OutputFiles, EachProgramRemovesOnlyItsOwnGoneWritersFiles) {
    const TempDir dir("output");
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string g = std::to_string(gone);
    struct Case {
        std::string name;
        bool after_velmora, after_pack;   // whether it is still there after each program's scan
    };
    const Case cases[] = {
        {".velmora-" + g + "-abc123.mp4", false, false},
        {".velmora-pack-" + g + "-abc123", true, false},
        {".velmora-" + std::to_string(getppid()) + "-abc123.png", true, true},   // running
        {".velmora-pack-" + std::to_string(getpid()) + "-abc123", true, true},   // this process
        {".velmora-" + g, true, true},                                            // no tag after the id
        {".velmora-0-abc123", true, true},
        {".velmora--" + g + "-abc123", true, true},
        {"velmora-" + g + "-abc123", true, true},                                 // not hidden
    };
    for (const auto& c : cases) WriteText(dir / c.name, "hidden");
    const auto left = [&](bool Case::*kept) {
        std::vector<std::string> names;
        for (const Case& c : cases) {
            if (c.*kept) names.push_back(c.name);
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    host::RemoveFilesOfWritersGone(dir.path.string(), ".velmora-");
    EXPECT_EQ(Names(dir.path), left(&Case::after_velmora));
    host::RemoveFilesOfWritersGone(dir.path.string(), ".velmora-pack-");
    EXPECT_EQ(Names(dir.path), left(&Case::after_pack));
}

}  // namespace
