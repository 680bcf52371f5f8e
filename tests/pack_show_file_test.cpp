// pack_show_file_test.cpp -- the base mark, the block behind the code, and writing the show file
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pack_fixture.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "show/loaders.h"
#include "show/resource_base.h"
#include "show_fixture.h"
#include "tools/pack/pack_error.h"
#include "tools/pack/show_file.h"

namespace {

namespace fs = std::filesystem;
using pack::PackError;
using pack_test::CodeStandIn;
using pack_test::StoredSections;

std::vector<uint8_t> SmallPicture() { return {'G', 'I', 'F', '8', '7', 'a', 1, 2, 3}; }

template <typename F>
std::string ErrorOf(F&& call, int expected_exit) {
    try {
        call();
    } catch (const PackError& e) {
        EXPECT_EQ(e.ExitCode(), expected_exit);
        return e.what();
    }
    return "";
}

TEST(ShowFile, PatchesTheBaseToTheCodeSizeAndAppendsTheBlock) {
    const auto code = CodeStandIn(3000, 1000);
    const auto sections = StoredSections(SmallPicture());
    const auto show = pack::AssembleShow(code, sections, "code");

    ASSERT_EQ(show.size(), 3000 + 6653 + SmallPicture().size());
    EXPECT_EQ(pack::ReadU32(show, 1016), 3000u);   // base
    EXPECT_EQ(pack::ReadU32(show, 1020), 1u);      // packed
    // Only the eight bytes of the mark's values differ from the code.
    for (size_t i = 0; i < code.size(); ++i) {
        if (i < 1016 || i >= 1024) {
            ASSERT_EQ(show[i], code[i]) << i;
        }
    }
    const auto at = [&](size_t offset, size_t length) {
        return std::vector<uint8_t>(show.begin() + long(3000 + offset), show.begin() + long(3000 + offset + length));
    };
    EXPECT_EQ(at(0, 5120), sections.glyphs);
    EXPECT_EQ(at(5120, 768), sections.cycle);
    EXPECT_EQ(at(5888, 765), sections.message);
    EXPECT_EQ(at(6653, SmallPicture().size()), SmallPicture());
}

TEST(ShowFile, PackingAPackedShowKeepsItsCode) {
    const auto code = CodeStandIn(3000, 1000);
    const auto first = pack::AssembleShow(code, StoredSections(SmallPicture(), "first"), "code");
    std::vector<uint8_t> bigger_picture(50000, 0x5A);
    const auto second = pack::AssembleShow(first, StoredSections(bigger_picture, "second"), "velmora.EXE");

    EXPECT_EQ(pack::ReadU32(second, 1016), 3000u);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 3000, second.begin()));
    EXPECT_EQ(second.size(), 3000 + 6653 + bigger_picture.size());
    // Packing again with the same sections gives the same file.
    EXPECT_EQ(pack::AssembleShow(first, StoredSections(SmallPicture(), "first"), "velmora.EXE"), first);
}

TEST(ShowFile, RefusesCodeWhoseMarkCannotBeTrusted) {
    auto twice = CodeStandIn(3000, 1000);
    std::memcpy(&twice[2000], kResourceBaseTag, 16);
    auto packed_beyond = CodeStandIn(3000, 1000);
    packed_beyond[1020] = 1;                                      // packed, base 8710 > 3000 bytes
    auto packed_inside_mark = CodeStandIn(3000, 1000);
    packed_inside_mark[1020] = 1;
    packed_inside_mark[1016] = 0xF0, packed_inside_mark[1017] = 0x03;  // base 1008, inside the mark
    auto cut = CodeStandIn(3000, 1000);
    cut.resize(1020);  // the tag whole, its values cut

    const struct {
        const char* name;
        std::vector<uint8_t> code;
        std::string error;
    } cases[] = {
        {"no mark", std::vector<uint8_t>(3000, 0x90), "code: no resource base mark (VELMORA:BASE:v1): not a velmora program"},
        {"mark twice", twice, "code: the resource base mark occurs 2 times in the code; the packer cannot tell which one the program reads"},
        {"mark cut off", cut, "code: the resource base mark is cut off by the end of the file"},
        {"packed base beyond the file", packed_beyond, "code: packed with base 8710, but the file has only 3000 bytes"},
        {"packed base inside the mark", packed_inside_mark,
         "code: packed with base 1008, which lies before the end of its own base mark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf([&] { pack::AssembleShow(c.code, StoredSections(SmallPicture()), "code"); },
                          pack::kExitBadInput),
                  c.error);
    }
}

TEST(ShowFile, RefusesSectionsThatBreakTheLayout) {
    const struct {
        const char* name;
        void (*edit)(pack::ResourceSections&);
        std::string error;
    } cases[] = {
        {"glyphs short", [](auto& s) { s.glyphs.pop_back(); }, "the glyph table is 5119 bytes, the block's layout needs 5120"},
        {"cycle long", [](auto& s) { s.cycle.push_back(0); }, "the cycle table is 769 bytes, the block's layout needs 768"},
        {"message short", [](auto& s) { s.message.resize(764); }, "the message is 764 bytes, the block's layout needs 765"},
        {"no picture", [](auto& s) { s.picture.clear(); }, "the picture is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sections = StoredSections(SmallPicture());
        c.edit(sections);
        EXPECT_EQ(ErrorOf([&] { pack::AssembleShow(CodeStandIn(), sections, "code"); }, pack::kExitBadInput), c.error);
    }
}

// The show's own loaders find what the packer stored, at base + 0, 5120 and 5888.
TEST(ShowFile, TheShowsLoadersReadThePackedBlock) {
    const auto sections = StoredSections(SmallPicture(), "Hi ♥\nthere");
    const auto show = pack::AssembleShow(CodeStandIn(3000, 1000), sections, "code");
    show_test::TempDrive drive;
    drive.Write("velmora.EXE", show);
    const int32_t base = int32_t(pack::ReadU32(show, 1016));
    EXPECT_EQ(show_test::RunOn(drive.Config(), [base] {
                  LoadGlyphTable("velmora.EXE", base);
                  LoadCycleTable("velmora.EXE", base + 5120);
                  LoadMessage("velmora.EXE", base + 5888);
              }),
              0);
    EXPECT_EQ(std::vector<uint8_t>(GlyphTable, GlyphTable + 5120), sections.glyphs);
    EXPECT_EQ(0, std::memcmp(CycleTable, sections.cycle.data(), 768));
    // 40 spaces, the text with its line end as five spaces, the padding, no Ctrl-Z arrow, 5 spaces.
    std::vector<uint8_t> line(40, ' ');
    for (int b : {int('H'), int('i'), int(' '), 3}) line.push_back(uint8_t(b));
    line.insert(line.end(), 5, ' ');
    for (char c : std::string("there")) line.push_back(uint8_t(c));
    line.resize(40 + 764 + 3, ' ');
    line.insert(line.end(), 5, ' ');
    ASSERT_EQ(MessageLength, line.size());
    EXPECT_EQ(std::vector<uint8_t>(MessageBuffer, MessageBuffer + MessageLength), line);
}

TEST(ShowFile, WritesThroughATemporaryFileWithMode0755) {
    pack_test::ScratchDir dir;
    const auto target = dir / "velmora.EXE";
    pack_test::WriteBytes(target, {1, 2, 3});
    const std::vector<uint8_t> bytes(100000, 0xAB);
    pack::WriteFileAtomically(target.string(), bytes, 0755);
    EXPECT_EQ(pack_test::ReadBytes(target), bytes);
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(ShowFile, AFailedWriteLeavesNothingBehind) {
    pack_test::ScratchDir dir;
    fs::create_directory(dir / "sub");
    const struct {
        const char* name;
        fs::path target;
        std::string error_start;
    } cases[] = {
        {"missing directory", dir / "nowhere" / "velmora.EXE",
         (dir / "nowhere" / "velmora.EXE").string() + ": cannot write: no directory " + (dir / "nowhere").string()},
        {"a directory", dir / "sub", (dir / "sub").string() + ": cannot write: Is a directory"},
        // Renaming over it would replace the node itself: as root, even /dev/null.
        {"a pipe", dir / "pipe", (dir / "pipe").string() + ": cannot write: not a regular file"},
    };
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = ErrorOf([&] { pack::WriteFileAtomically(c.target.string(), std::vector<uint8_t>{1, 2}, 0755); },
                                          pack::kExitCannotWrite);
        EXPECT_EQ(error.substr(0, c.error_start.size()), c.error_start) << error;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
        EXPECT_TRUE(fs::is_empty(dir / "sub"));
        EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    }
}

}  // namespace
