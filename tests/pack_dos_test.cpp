// pack_dos_test.cpp -- velmora-pack's DOS shows: --dos finds the DOS program, names DOS cannot start get a note
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pack_fixture.h"
#include "tools/pack/dos_program.h"
#include "tools/pack/show_file.h"

namespace {

namespace fs = std::filesystem;
using pack_test::CodeStandIn;
using pack_test::ScratchDir;
using pack_test::StoredData;

// Checks how velmora-pack makes DOS shows: which output names DOS can start, where --dos looks for
// the DOS program, and which option combinations are refused. The name rule is tested directly
// through pack::DosNameProblem. The rest runs a copy of the built packer as a child process, in a
// scratch folder holding only what the test puts there, and looks at its exit code, its messages
// and the file it writes.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DosName, OnlyEightDotThreeExeNamesStart) {
    // The edges of the rule: eight characters before the dot pass and nine do not, upper and lower
    // case are equal, and a second dot counts as a bad character of the name. The extension is
    // judged at the very end, so LADY.EXE.bak fails.
    const struct {
        const char* name;
        const char* problem;   // a part of it; "" when DOS starts the name
    } cases[] = {
        {"LADY.EXE", ""},
        {"lady.exe", ""},
        {"L.Exe", ""},
        {"VELMORA.EXE", ""},
        {"A1_$~{}.EXE", ""},
        {"LADYSHOW.EXE", ""},
        {"LADYSHOWS.EXE", "1 to 8 characters"},
        {".EXE", "1 to 8 characters"},
        {"LADY SH.EXE", "only letters, digits"},
        {"LA.DY.EXE", "only letters, digits"},
        {"LADY.COM", "extension .EXE"},
        {"LADY.EXE.bak", "extension .EXE"},
        {"velmora", "extension .EXE"},
        {"LADY.", "extension .EXE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problem = pack::DosNameProblem(c.name);
        if (c.problem[0] == 0) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_TRUE(Has(problem, c.problem)) << problem;
        }
    }
}

// A copy of velmora-pack in a folder of its own finds the DOS program where
// the build and an installation put it.
struct PackerCopy {
    ScratchDir dir;
    fs::path packer;

    // `bin` is relative to the scratch folder, so a test picks the layout by where it puts the
    // packer. The copy cannot come upon the DOS program of the real build, because it looks
    // relative to its own place.
    explicit PackerCopy(const fs::path& bin) {
        fs::create_directories(dir.path / bin);
        packer = dir.path / bin / "velmora-pack";
        fs::copy_file(fs::path(VELMORA_BINARY_DIR) / "velmora-pack", packer);
        pack_test::WriteText(dir / "text.txt", "Hallo\n");
    }

    // Puts a complete set of inputs before the arguments of the test. With --verbatim the GIF is
    // stored as it is, so these tests also work in a packer built without libimagequant.
    test_support::ChildResult Run(std::vector<std::string> args) const {
        const std::vector<std::string> inputs = {"--picture", StoredData("picture.gif").string(), "--verbatim",
                                                 "--message", (dir / "text.txt").string(),
                                                 "--font", StoredData("font.txt").string(),
                                                 "--colours", StoredData("colours.txt").string()};
        args.insert(args.begin(), inputs.begin(), inputs.end());
        return RunBare(args);
    }

    // Without the inputs, its output kept in the folder.
    test_support::ChildResult RunBare(const std::vector<std::string>& args) const {
        // The child's output files go into this copy's folder and vanish with it.
        test_support::ChildOptions options;
        options.output = dir.path;
        return test_support::RunChild(packer, args, options);
    }
};

TEST(PackDos, TakesTheDosProgramOfTheBuildOrTheInstallation) {
    const auto dos_code = CodeStandIn(3000, 1000);   // "MZ" first, as a DOS program
    const struct {
        const char* layout;
        fs::path bin, dos_program;
    } cases[] = {
        {"build", "build", "build/dos/VELMORA.EXE"},
        {"installed", "usr/bin", "usr/share/velmora/VELMORA.EXE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        PackerCopy copy(c.bin);
        fs::create_directories((copy.dir.path / c.dos_program).parent_path());
        pack_test::WriteBytes(copy.dir.path / c.dos_program, dos_code);
        const fs::path out = copy.dir / "LADY.EXE";
        const auto r = copy.Run({"--dos", "-o", out.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_FALSE(Has(r.err, "DOS cannot start")) << r.err;
        const auto show = pack_test::ReadBytes(out);
        ASSERT_GT(show.size(), dos_code.size());
        const pack::BaseMark mark = pack::FindBaseMark(show, "LADY.EXE");
        EXPECT_EQ(mark.base, dos_code.size());
        EXPECT_EQ(mark.packed, 1u);
        // Compares only the 1000 bytes before the mark, since the mark itself is rewritten by
        // packing.
        EXPECT_TRUE(std::equal(dos_code.begin(), dos_code.begin() + 1000, show.begin()));

        const auto info = copy.RunBare({"--info", out.string()});
        EXPECT_EQ(info.exit_code, 0) << info.out;
        EXPECT_TRUE(Has(info.out, "program     DOS (an MZ executable")) << info.out;
        EXPECT_TRUE(Has(info.out, "base        3000 (mark at 1000, packed)")) << info.out;
    }
}

TEST(PackDos, ANameDosCannotStartGetsANoteAndTheShowIsWritten) {
    PackerCopy copy("build");
    auto linux_code = CodeStandIn(3000, 1000);
    linux_code[0] = 0x7F, linux_code[1] = 'E', linux_code[2] = 'L', linux_code[3] = 'F';
    pack_test::WriteBytes(copy.dir / "dos.exe", CodeStandIn(3000, 1000));
    pack_test::WriteBytes(copy.dir / "linux", linux_code);
    const struct {
        const char* code;
        const char* output;
        bool note;
    } cases[] = {
        {"dos.exe", "LADY.EXE", false},
        {"dos.exe", "lady.exe", false},
        {"dos.exe", "lady-show.exe", true},
        {"dos.exe", "LADY", true},
        {"linux", "lady-show", false},   // a Linux show runs under any name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const fs::path out = copy.dir / c.output;
        const auto r = copy.Run({"--code", (copy.dir / c.code).string(), "-o", out.string()});
        // The note is no error: the exit code is 0 and the show is written, whether or not DOS can
        // start its name.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(fs::exists(out));
        EXPECT_EQ(Has(r.err, out.string() + ": note: a DOS show, but DOS cannot start it under this name"), c.note)
            << r.err;
        // Removed so that the next case's existence check sees only its own file.
        fs::remove(out);
    }
}

TEST(PackDos, RefusesWhatCannotMakeADosShow) {
    PackerCopy copy("build");   // no DOS program beside it
    const std::string out = (copy.dir / "LADY.EXE").string();
    // Two kinds of failure: a DOS program that is not there gives 2, and options that contradict
    // each other give 64.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
        const char* err;
    } cases[] = {
        {"no DOS program", {"--dos", "-o", out}, 2,
         "the DOS program VELMORA.EXE is not beside velmora-pack (" },
        {"--dos and --code", {"--dos", "--code", out, "-o", out}, 64, "--dos and --code both name the show's code"},
        {"--dos for a page", {"--dos", "--html", (copy.dir / "page.html").string()}, 64, "--dos applies to -o only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = copy.Run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_TRUE(Has(r.err, c.err)) << r.err;
        // A refused run must not leave a show behind. All the cases share this one path, so a file
        // left by an earlier case would be noticed too.
        EXPECT_FALSE(fs::exists(out));
    }
    // --info only reads a show, so --dos beside it is refused like the other wrong combinations.
    const auto info = copy.RunBare({"--info", out, "--dos"});
    EXPECT_EQ(info.exit_code, 64);
}

}  // namespace
