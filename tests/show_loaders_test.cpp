// show_loaders_test.cpp -- the resource block loaders and the message layout
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/memory.h"
#include "pc/virtual/host_memory.h"
#include "show/loaders.h"
#include "show_fixture.h"

namespace {

using show_test::ResourceBlock;
using show_test::RunOn;
using show_test::TempDrive;

// Checks the loaders that read the glyph table, the cycle table and the message out of a program
// file into global tables. A test writes such a file to a temporary drive, runs the loaders on the
// virtual machine and then compares the globals, the exit code or the printed report with what the
// file held. The sections lie back to back from kBase: glyphs at 0, cycle at 5120, message at
// 5888, end at 6653. The globals outlive a run, so several tests overwrite them first to keep an
// earlier result from passing for a new one.
constexpr int32_t kBase = kDefaultResourceBase;

// The layout as a reader of the ticker would describe it: 40 spaces, the text
// with every CR and the byte after it as five spaces, no final Ctrl-Z, 5 spaces.
std::vector<uint8_t> ExpectedLine(const std::vector<uint8_t>& text) {
    std::vector<uint8_t> line(40, ' ');
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR and the byte after it, whatever that is, turn into five spaces, so a pair adds
        // three bytes to the line: 765 bytes with one CR LF give 40 + 763 + 5 + 5 = 813.
        if (text[i] == 13) {
            line.insert(line.end(), 5, ' ');
            // A CR as the very last byte gives only four spaces: 40 + 764 + 4 + 5 = 813, the same
            // length as a CR LF at the end.
            if (i + 1 == text.size()) line.pop_back();   // a CR with nothing after it
            ++i;
        } else {
            line.push_back(text[i]);
        }
    }
    // This looks at the line built so far, not at the text, so a 26 swallowed by a CR before it is
    // not taken for an end mark. The 40 leading spaces keep back() valid even for an empty text.
    if (line.back() == 26) line.pop_back();
    line.insert(line.end(), 5, ' ');
    return line;
}

struct LayoutCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> make;   // edits 765 bytes of 'A'
    // Worked out by hand, so that it checks ExpectedLine as well as the loader.
    uint16_t length;
};

TEST(LoadMessage, LaysTheMessageOutAsOneLine) {
    const std::vector<LayoutCase> cases = {
        {"no line end, no end mark", [](auto&) {}, 810},
        {"final Ctrl-Z dropped", [](auto& t) { t[764] = 26; }, 809},
        {"Ctrl-Z inside stays", [](auto& t) { t[10] = 26; }, 810},
        {"CR LF inside", [](auto& t) { t[5] = 13; t[6] = 10; }, 813},
        {"CR LF CR LF", [](auto& t) { t[5] = 13; t[6] = 10; t[7] = 13; t[8] = 10; }, 816},
        {"CR swallows any byte", [](auto& t) { t[5] = 13; t[6] = 'Z'; }, 813},
        {"LF alone stays", [](auto& t) { t[5] = 10; }, 810},
        {"CR second to last", [](auto& t) { t[763] = 13; t[764] = 10; }, 813},
        {"CR last", [](auto& t) { t[764] = 13; }, 813},
        {"CR LF then Ctrl-Z", [](auto& t) { t[762] = 13; t[763] = 10; t[764] = 26; }, 812},
        {"every byte a CR", [](auto& t) { std::fill(t.begin(), t.end(), 13); }, 1959},
        {"every byte 255", [](auto& t) { std::fill(t.begin(), t.end(), 255); }, 810},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDrive drive;
        ResourceBlock block;
        block.message.assign(765, 'A');
        c.make(block.message);
        drive.Write("velmora.EXE", block.File());

        // The filler differs from every byte the cases expect, so a position the loader skips
        // shows up as a mismatch.
        std::memset(MessageBuffer, 0xEE, sizeof MessageBuffer);
        EXPECT_EQ(RunOn(drive.Config(), [] {
                      LoadMessage("velmora.EXE", kBase + 5888);
                  }),
                  0);
        // Must hold before the comparison below, which takes MessageLength as the number of bytes
        // to copy out of the buffer.
        ASSERT_EQ(MessageLength, c.length);
        const std::vector<uint8_t> expected = ExpectedLine(block.message);
        ASSERT_EQ(expected.size(), c.length);
        EXPECT_EQ(std::vector<uint8_t>(MessageBuffer, MessageBuffer + MessageLength), expected);
    }
}

TEST(LoadMessage, EveryCrGivesAllSpaces) {
    TempDrive drive;
    ResourceBlock block;
    block.message.assign(765, 13);
    drive.Write("velmora.EXE", block.File());
    EXPECT_EQ(RunOn(drive.Config(), [] {
                  LoadMessage("velmora.EXE", kBase + 5888);
              }),
              0);
    // The longest line in these tests: 765 CRs make 382 pairs of five spaces and a last CR of
    // four, so 40 + 1910 + 4 + 5 = 1959. The bytes are checked here without the help of
    // ExpectedLine.
    ASSERT_EQ(MessageLength, 1959);
    for (int i = 0; i < 1959; ++i) ASSERT_EQ(MessageBuffer[i], ' ') << i;
}

TEST(LoadGlyphAndCycleTable, ReadTheirSectionsAsStored) {
    TempDrive drive;
    ResourceBlock block = show_test::TypicalBlock();
    drive.Write("velmora.EXE", block.File());
    // Both tables are cleared so that data left by another test cannot satisfy the comparisons.
    std::memset(GlyphTable, 0, sizeof GlyphTable);
    std::fill(std::begin(CycleTable), std::end(CycleTable), RgbTriple{});
    pc::FarPtr pointer{};
    bool points_at_table = false;
    EXPECT_EQ(RunOn(drive.Config(), [&] {
                  LoadGlyphTable("velmora.EXE", kBase);
                  LoadCycleTable("velmora.EXE", kBase + 5120);
                  pointer = GlyphTablePtr;
                  points_at_table = pc::ReadPtr(GlyphTablePtr, 5120) == GlyphTable;
              }),
              0);
    EXPECT_EQ(std::vector<uint8_t>(GlyphTable, GlyphTable + 5120), block.glyphs);
    // Viewed as plain bytes, 256 triples of three make the 768 bytes of the section, so the order
    // of the components is checked too.
    const auto* cycle = reinterpret_cast<const uint8_t*>(CycleTable);
    EXPECT_EQ(std::vector<uint8_t>(cycle, cycle + 768), block.cycle);
    EXPECT_TRUE(points_at_table);
}

// Each loader, run in the show's order, against a damaged or missing file.
TEST(Loaders, FailWithTheRunTimeErrorOfTheFailedStep) {
    enum class Setup { Missing, Truncated, ReadOnly, Directory };
    struct Case {
        const char* name;
        Setup setup;
        size_t length;          // file length for Truncated
        int exit_code;
        const char* place;      // the loader named in the report
    };
    // A default block has no picture, so its file ends with the message; 100 bytes more make it
    // long enough for all three loaders. The read-only case can then fail only for its permission,
    // not for its length.
    const size_t full = ResourceBlock{}.File().size() + 100;
    // The truncated files stop exactly one byte short of a section's end, and the last one exactly
    // at the message's end, so a loader that accepts a short read or asks for a byte too many is
    // caught.
    const std::vector<Case> cases = {
        {"missing file", Setup::Missing, 0, 2, "LoadGlyphTable"},
        {"directory by that name", Setup::Directory, 0, 5, "LoadGlyphTable"},
        {"read-only file", Setup::ReadOnly, full, 5, "LoadGlyphTable"},
        {"code only", Setup::Truncated, size_t(kBase), 100, "LoadGlyphTable"},
        {"ends in the glyph table", Setup::Truncated, size_t(kBase) + 5119, 100, "LoadGlyphTable"},
        {"ends in the cycle table", Setup::Truncated, size_t(kBase) + 5120 + 767, 100, "LoadCycleTable"},
        {"ends in the message", Setup::Truncated, size_t(kBase) + 5888 + 764, 100, "LoadMessage"},
        {"ends with the message", Setup::Truncated, size_t(kBase) + 6653, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDrive drive;
        std::vector<uint8_t> file = ResourceBlock{}.File();
        // Cuts the file for the truncated cases and pads it with zeros for the read-only one. The
        // missing and directory cases never write it.
        file.resize(c.length, 0);
        if (c.setup == Setup::Directory) {
            std::filesystem::create_directory(drive.Dir() / "velmora.EXE");
        } else if (c.setup != Setup::Missing) {
            drive.Write("velmora.EXE", file);
        }
        // Comes after the write, which needs the permission taken away here.
        if (c.setup == Setup::ReadOnly) chmod((drive.Dir() / "velmora.EXE").c_str(), 0444);

        // Cleared for each case, or the pointer from an earlier successful load would hide a
        // failure in this one.
        GlyphTablePtr = pc::FarPtr{};
        testing::internal::CaptureStdout();
        const int exit_code = RunOn(drive.Config(), [] {
            LoadGlyphTable("velmora.EXE", kBase);
            LoadCycleTable("velmora.EXE", kBase + 5120);
            LoadMessage("velmora.EXE", kBase + 5888);
        });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(exit_code, c.exit_code);
        if (c.place) {
            // rfind with position 0 matches only at the start, so nothing may be printed ahead of
            // the report.
            EXPECT_EQ(out.rfind("Runtime error " + std::to_string(c.exit_code) + " at ", 0), 0u) << out;
            EXPECT_NE(out.find(c.place), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "");
        }
        // The pointer is set only once the whole table has been read.
        const bool glyphs_read = c.exit_code == 0 || std::string(c.place) != "LoadGlyphTable";
        // A case with exit code 0 has a null place; the test for 0 comes first so that no string
        // is built from it.
        EXPECT_EQ(GlyphTablePtr != pc::FarPtr{}, glyphs_read);
    }
}

TEST(Loaders, SeekPastTheEndFailsInTheRead) {
    TempDrive drive;
    drive.Write("velmora.EXE", ResourceBlock{}.File());
    testing::internal::CaptureStdout();
    // The seek itself is expected to go through; the error 100 and the step named in the report
    // must come from the read after it.
    const int exit_code = RunOn(drive.Config(), [] {
        LoadCycleTable("velmora.EXE", 1'000'000);
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(exit_code, 100);
    EXPECT_NE(out.find("LoadCycleTable (read)"), std::string::npos) << out;
}

}  // namespace
