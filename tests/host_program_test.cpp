// host_program_test.cpp -- the built velmora.EXE from the command line: exit codes, echo, determinism, Ctrl+C
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/front_end.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::ChildOptions;
using test_support::ChildResult;
using test_support::ReadText;
using test_support::TempDir;

// How `program` starts in `cwd`, stdout and stderr to files in `output`.
// DISPLAY and WAYLAND_DISPLAY are taken away, so that every run is headless
// unless `env` ("NAME=value") gives one.
ChildOptions Headless(const fs::path& cwd, const fs::path& output, const std::vector<std::string>& env = {}) {
    ChildOptions options;
    options.cwd = cwd;
    options.output = output;
    options.env = env;
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    return options;
}

std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(e.path(), dir));
    std::sort(names.begin(), names.end());
    return names;
}

// A folder holding a copy of velmora.EXE, started there as ./velmora.EXE.
struct ShowFolder {
    TempDir dir{"program"};
    TempDir output{"program-output"};   // stdout and stderr, outside the show's folder
    ShowFolder() { fs::copy_file(VELMORA_EXE, dir.path / "velmora.EXE"); }

    pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const {
        return test_support::StartChild("./velmora.EXE", args, Headless(dir.path, output.path, env));
    }
    ChildResult Wait(pid_t pid) const { return test_support::WaitChild(pid, Headless(dir.path, output.path)); }
    ChildResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const {
        return Wait(Start(args, env));
    }
    std::vector<std::string> Files() const { return FilesIn(dir.path); }
};

int Lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

TEST(HostProgram, CommandLinesEndWithTheirExitCodesAndWriteNoFiles) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string_view in_out;   // expected in stdout
        std::string_view err;      // stderr exactly, or "*1" for one line naming in_err
        std::string_view in_err = {};
    };
    // Why a run is headless: no display, or a build without the window.
    const std::string headless_why = host::WindowBuiltIn()
        ? "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)"
        : "this velmora.EXE was built without window support (SDL2)";
    const std::string runs_headless = headless_why + ": running headless; to see the show, record it (--record=show.mp4)";
    const std::string no_window_option = "this run is headless (" + headless_why;
    const Case cases[] = {
        // No display and none asked for: one line says so, and how to see the show.
        {{"H"}, 0, "", "*1", runs_headless},
        {{"--display=headless", "H"}, 0, "", ""},
        {{"--display=headless", "/h"}, 0, "", ""},
        {{"--display=headless", "--until=1", "--", "H"}, 0, "", ""},
        // "--x" is the show's: it is not H, so the show runs until the machine powers off.
        {{"--display=headless", "--until=1", "--", "--x"}, 124, "", "*1", "powered off at 1.000 s"},
        {{"--bogus", "H"}, 64, "", "*1", "--bogus"},
        {{"--display=headless", "--speed=warp", "H"}, 64, "", "*1", "--speed"},
        {{"--heap=lots"}, 64, "", "*1", "--heap"},
        {{"--display=headless", "--keys=1:space,2:ESC", "H"}, 0, "", ""},   // key names in any case
        {{"--display=headless", "--keys=5:spcae"}, 64, "", "*1", "--help lists the key names"},
        {{"--display=headless", "--screenshot=5:a.jpg"}, 64, "", "*1", "the name must end in .png"},
        // Window options where no window is: refused, not ignored.
        {{"--display=headless", "--fullscreen", "H"}, 64, "", "*1", "--fullscreen applies to a window only"},
        {{"--display=headless", "--scale=integer", "H"}, 64, "", "*1", "--scale=integer applies to a window only"},
        {{"--display=headless", "--end-keys=Esc", "H"}, 64, "", "*1", "--end-keys=Esc applies to a window only"},
        {{"--fullscreen", "H"}, 64, "", "*1", no_window_option},
        // A headless recording that only the 600 s limit would end.
        {{"--display=headless", "--record=show.gif"}, 64, "", "*1", "nothing ends this headless show"},
        {{"--display=headless", "--record=frames/", "--", "H"}, 64, "", "*1", "(--keys=60:Space) or a time (--until=60)"},
        {{"--help"}, 0, "exit codes", ""},
        // The usual ways to ask for help, before the show's arguments begin; after "--" they are the show's.
        {{"-h"}, 0, "usage: velmora.EXE [MACHINE OPTIONS]", ""},
        {{"-?"}, 0, "usage: velmora.EXE [MACHINE OPTIONS]", ""},
        {{"--display=headless", "-h", "H"}, 0, "exit codes", ""},
        {{"--display=headless", "--until=1", "--", "-h"}, 124, "", "*1", "powered off at 1.000 s"},
        {{"--version"}, 0, "window support", ""},
        {{"--card=list"}, 0, "novbe", ""},
        // The show's screen says why it ended: nothing more is added.
        {{"--display=headless", "--card=novbe"}, 0, "", "NO VESA-BIOS available\n"},
        // A code the show gives without a word: its meaning in one line.
        {{"--display=headless", "--heap=100"}, 1, "", "*1",
         "velmora.EXE: exit code 1: the show: Esc, or too little heap memory, while the picture was decoded\n"},
        {{"--display=headless", "--keys=0:Esc"}, 1, "", "*1", "exit code 1: "},
        // An option of one value given twice, as velmora-pack refuses it.
        {{"--display=headless", "--record=a.gif", "--record=b.gif", "H"}, 64, "", "*1", "--record given twice"},
        {{"--display=headless", "--until=1", "--until=2"}, 64, "", "*1", "--until given twice"},
        // Outputs that clash: refused before anything runs.
        {{"--display=headless", "--until=1", "--record=frames/", "--screenshot=end:frames/000000.png"}, 64, "", "*1",
         "--screenshot=end:frames/000000.png lies in the folder of --record=frames/"},
        {{"--display=headless", "--until=1", "--record=frames/", "--dump=end:frames/state"}, 64, "", "*1",
         "--dump=end:frames/state lies in the folder of --record=frames/"},
        {{"--display=headless", "--until=1", "--record=r.gif", "--dump=end:r.gif"}, 64, "", "*1",
         "--record=r.gif and --dump=end:r.gif would both write"},
        {{"--display=headless", "--screenshot=1:a.png", "--screenshot=end:./a.png", "H"}, 64, "", "*1",
         "--screenshot=1:a.png and --screenshot=end:./a.png would both write"},
        {{"--display=headless", "--dump=2.5:d", "--dump=end:d/", "H"}, 64, "", "*1",
         "--dump=2.5:d and --dump=end:d/ would both write"},
        // A device takes a PNG whatever its name, and two screenshots too.
        {{"--display=headless", "--screenshot=end:/dev/stdout", "--screenshot=end:/dev/stdout", "H"}, 0, "\x89PNG", ""},
        // What is echoed of an argument cannot reorder the terminal's line.
        {{"--bogus\u202E"}, 64, "", "*1", "unknown option --bogus\\u202e (see --help)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        ShowFolder folder;
        const ChildResult o = folder.Run(c.args);
        EXPECT_EQ(o.exit_code, c.code) << o.err;
        EXPECT_NE(o.out.find(c.in_out), std::string::npos) << o.out;
        if (c.err == "*1") {
            EXPECT_EQ(Lines(o.err), 1) << o.err;
            EXPECT_NE(o.err.find(c.in_err), std::string::npos) << o.err;
        } else {
            EXPECT_EQ(o.err, c.err);
        }
        EXPECT_EQ(folder.Files(), std::vector<std::string>{"velmora.EXE"});
    }
}

// Installed, the show is `velmora`: it names itself so in every line, while the
// file it opens itself by stays velmora.EXE.
TEST(HostProgram, NamesItselfByTheNameItWasStartedBy) {
    const TempDir bin("program"), output("program-output");
    fs::copy_file(VELMORA_EXE, bin.path / "velmora");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string_view out;   // the start of stdout
        std::string err;        // stderr exactly
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: velmora [MACHINE OPTIONS] [--] [SHOW ARGUMENTS]\n", ""},
        {{"-?"}, 0, "usage: velmora [MACHINE OPTIONS]", ""},
        {{"--version"}, 0, "velmora " VELMORA_VERSION "\n", ""},
        {{"--bogus"}, 64, "", "velmora: unknown option --bogus (see --help)\n"},
        {{"--display=headless", "--keys=5:Pause"}, 64, "",
         "velmora: --keys: the Pause at 5.000 s has no key after it to resume the show\n"},
        {{"--display=headless", "--screenshot=1:" + (output.path / "none/a.png").string(), "H"}, 73, "",
         "velmora: cannot write " + (output.path / "none/a.png").string() + ": no folder " +
             (output.path / "none").string() + "\n"},
        // Still the show that opens itself as velmora.EXE: else it would end at once with 2.
        {{"--display=headless", "--until=9"}, 124, "", "velmora: powered off at 9.000 s of virtual time\n"},
        {{"--display=headless", "--heap=100"}, 1, "",
         "velmora: exit code 1: the show: Esc, or too little heap memory, while the picture was decoded\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ChildResult o = test_support::RunChild(bin.path / "velmora", c.args, Headless(output.path, output.path));
        EXPECT_EQ(o.exit_code, c.code) << o.err;
        EXPECT_EQ(o.out.rfind(c.out, 0), 0u) << o.out;
        EXPECT_EQ(o.err, c.err);
    }
}

// Copies the built show to `to`, with the permission bits `mode`.
void CopyShow(const fs::path& to, fs::perms mode = fs::perms(0755)) {
    fs::create_directories(to.parent_path());
    fs::copy_file(VELMORA_EXE, to);
    fs::permissions(to, mode);
}

// The show's own file is the running executable, whatever its name and
// wherever it is started from; --drive makes a folder the drive as it is.
TEST(HostProgram, OpensItsOwnFileWhereverItIsAndDriveFoldersAsTheyAre) {
    constexpr std::string_view kPlays = "plays";   // exit 0 and the ticker's frame at 11 s
    struct Case {
        const char* name;
        std::function<void(const fs::path& root)> lay_out;
        std::string program;                       // relative to the root; empty: the built show
        std::string cwd;                           // relative to the root
        std::vector<std::string> args;             // "{root}" stands for the root
        int code;
        std::string_view out = {};                 // kPlays, or the start of stdout
        std::string_view in_err = {};              // in the last line of stderr
    };
    const Case cases[] = {
        {"from_another_folder", [](const fs::path& r) { CopyShow(r / "show/velmora.EXE"); fs::create_directory(r / "elsewhere"); },
         "show/velmora.EXE", "elsewhere", {}, 0, kPlays},
        {"under_another_name", [](const fs::path& r) { CopyShow(r / "anna.EXE"); }, "anna.EXE", ".", {}, 0, kPlays},
        {"through_a_link", [](const fs::path& r) { CopyShow(r / "show/velmora.EXE"); fs::create_symlink("show/velmora.EXE", r / "link"); },
         "link", ".", {}, 0, kPlays},
        {"read_only_under_another_name", [](const fs::path& r) { CopyShow(r / "anna.EXE", fs::perms(0555)); },
         "anna.EXE", ".", {}, 5, "Runtime error 5 at LoadGlyphTable", "exit code 5: "},
        {"drive_with_the_name_in_other_case", [](const fs::path& r) { CopyShow(r / "d/VELMORA.exe"); },
         "", ".", {"--drive={root}/d"}, 0, kPlays},
        {"drive_without_the_file", [](const fs::path& r) { fs::create_directory(r / "d"); },
         "", ".", {"--drive={root}/d"}, 2, "Runtime error 2 at LoadGlyphTable", "exit code 2: "},
        {"drive_with_the_file_read_only", [](const fs::path& r) { CopyShow(r / "d/velmora.EXE", fs::perms(0444)); },
         "", ".", {"--drive={root}/d"}, 5, "Runtime error 5 at LoadGlyphTable", "exit code 5: "},
        {"drive_with_a_folder_by_that_name", [](const fs::path& r) { fs::create_directories(r / "d/velmora.exe"); },
         "", ".", {"--drive={root}/d"}, 5, "Runtime error 5 at LoadGlyphTable", "exit code 5: "},
        {"drive_that_is_no_folder", [](const fs::path&) {}, "", ".", {"--drive={root}/nowhere"}, 64, "",
         "--drive="},
    };
    const TempDir reference_output("program-output");
    const ChildResult reference =
        test_support::RunChild(VELMORA_EXE, {"--display=headless", "--keys=12:Space", "--screenshot=11:shot.png"},
                               Headless(reference_output.path, reference_output.path));
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    const std::string ticker = ReadText(reference_output.path / "shot.png");
    ASSERT_FALSE(ticker.empty());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir root("program"), output("program-output");
        c.lay_out(root.path);
        const std::vector<std::string> before = FilesIn(root.path);
        std::vector<std::string> args = {"--display=headless", "--keys=12:Space",
                                         "--screenshot=11:" + (output.path / "shot.png").string()};
        for (std::string a : c.args) {
            if (const size_t at = a.find("{root}"); at != std::string::npos) a.replace(at, 6, root.path.string());
            args.push_back(a);
        }
        const fs::path program = c.program.empty() ? fs::path(VELMORA_EXE) : root.path / c.program;
        const ChildResult o = test_support::RunChild(program, args, Headless(root.path / c.cwd, output.path));
        EXPECT_EQ(o.exit_code, c.code) << o.out << o.err;
        if (c.out == kPlays) {
            EXPECT_TRUE(ReadText(output.path / "shot.png") == ticker) << "not the ticker at 11 s";
            EXPECT_EQ(o.out, "");
        } else {
            EXPECT_EQ(o.out.rfind(c.out, 0), 0u) << o.out;
        }
        const std::string last_line = o.err.substr(o.err.rfind('\n', o.err.size() - 2) + 1);
        EXPECT_NE(last_line.find(c.in_err), std::string::npos) << o.err;
        EXPECT_EQ(FilesIn(root.path), before) << "the show's folder changed";
    }
}

TEST(HostProgram, TheSameCommandTwiceGivesTheSameFiles) {
    // Fading in at 9 s, the ticker at 11 s, fading out at 14 s, the flipped text screen at 17 s.
    const std::vector<std::string> args = {
        "--display=headless",   "--keys=12:Space",      "--screenshot=9:a.png", "--screenshot=11:b.png",
        "--screenshot=14:c.png", "--screenshot=17:d.png", "--screenshot=end:e.png", "--dump=11:mid",
        "--dump=end:end"};
    const std::vector<std::string> files = {"a.png", "b.png", "c.png", "d.png", "e.png",
                                            "mid/vram.bin", "mid/dac.bin", "mid/text.txt", "mid/state.json",
                                            "end/vram.bin", "end/dac.bin", "end/text.txt", "end/state.json"};
    ShowFolder first, second;
    const ChildResult a = first.Run(args);
    const ChildResult b = second.Run(args);
    ASSERT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(a.err, b.err);
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadText(first.dir.path / name);
        EXPECT_FALSE(bytes.empty());
        EXPECT_TRUE(bytes == ReadText(second.dir.path / name));
    }
    // The show was still running at the middle dump, and the screenshots differ.
    EXPECT_NE(ReadText(first.dir.path / "mid/state.json").find("\"exit_code\": null"), std::string::npos);
    EXPECT_NE(ReadText(first.dir.path / "end/state.json").find("\"exit_code\": 0"), std::string::npos);
    EXPECT_FALSE(ReadText(first.dir.path / "a.png") == ReadText(first.dir.path / "b.png"));
}

// Waits (10 s at most) until the started program has its own handler for
// `signal_number`: SigCgt in /proc/PID/status, once the child runs as
// velmora.EXE. A signal sent before would end it by the default action.
bool WaitUntilItCatches(pid_t pid, int signal_number) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    for (int tries = 0; tries < 10'000; ++tries) {
        std::ifstream status(path);
        bool ours = false;
        for (std::string line; std::getline(status, line);) {
            if (line == "Name:\tvelmora.EXE") ours = true;
            if (ours && line.rfind("SigCgt:", 0) == 0) {
                if (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1) & 1) return true;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(HostProgram, CtrlCAtTheTerminalPowersOffAtOnce) {
    ShowFolder folder;
    // Without the signal, the run would end at --until with 124.
    const pid_t pid = folder.Start({"--display=headless", "--speed=real", "--until=20"});
    EXPECT_TRUE(WaitUntilItCatches(pid, SIGINT)) << "velmora.EXE never took SIGINT over";
    kill(pid, SIGINT);
    const ChildResult o = folder.Wait(pid);
    EXPECT_EQ(o.exit_code, 130) << o.err;
    EXPECT_EQ(Lines(o.err), 1) << o.err;
}

}  // namespace
