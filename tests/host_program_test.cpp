// host_program_test.cpp -- the built velmora.EXE from the command line: exit codes, echo, determinism, Ctrl+C
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char name[] = "/tmp/velmora-program-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    int code = -1;
    std::string out, err;
};

// A folder holding a copy of velmora.EXE, which opens itself from the current directory.
struct ShowFolder {
    TempDir dir;
    TempDir output;   // stdout and stderr, outside the show's folder
    ShowFolder() { fs::copy_file(VELMORA_EXE, dir.path / "velmora.EXE"); }

    pid_t Start(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"./velmora.EXE"};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string out = (output.path / "out").string(), err = (output.path / "err").string();
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> cargv;
            for (std::string& a : argv) cargv.push_back(a.data());
            cargv.push_back(nullptr);
            const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (chdir(dir.path.c_str()) != 0 || out_fd < 0 || err_fd < 0) _exit(250);
            dup2(out_fd, 1);
            dup2(err_fd, 2);
            execv(cargv[0], cargv.data());
            _exit(251);
        }
        return pid;
    }

    Outcome Wait(pid_t pid) const {
        int status = 0;
        waitpid(pid, &status, 0);
        Outcome o;
        o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        o.out = ReadAll(output.path / "out");
        o.err = ReadAll(output.path / "err");
        return o;
    }

    Outcome Run(const std::vector<std::string>& args) const { return Wait(Start(args)); }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir.path)) names.push_back(fs::relative(e.path(), dir.path));
        std::sort(names.begin(), names.end());
        return names;
    }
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
    const Case cases[] = {
        {{"H"}, 0, "", ""},
        {{"--display=headless", "H"}, 0, "", ""},
        {{"/h"}, 0, "", ""},
        {{"--until=1", "--", "H"}, 0, "", ""},
        // "--x" is the show's: it is not H, so the show runs until the machine powers off.
        {{"--until=1", "--", "--x"}, 124, "", "*1", ""},
        {{"--bogus", "H"}, 64, "", "*1", "--bogus"},
        {{"--display=headless", "--speed=warp", "H"}, 64, "", "*1", "--speed"},
        {{"--heap=lots"}, 64, "", "*1", "--heap"},
        {{"--help"}, 0, "exit codes", ""},
        {{"--version"}, 0, "window support", ""},
        {{"--card=list"}, 0, "novbe", ""},
        {{"--card=novbe"}, 0, "", "NO VESA-BIOS available\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        ShowFolder folder;
        const Outcome o = folder.Run(c.args);
        EXPECT_EQ(o.code, c.code) << o.err;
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
    const Outcome a = first.Run(args);
    const Outcome b = second.Run(args);
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_EQ(b.code, 0) << b.err;
    EXPECT_EQ(a.err, b.err);
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadAll(first.dir.path / name);
        EXPECT_FALSE(bytes.empty());
        EXPECT_TRUE(bytes == ReadAll(second.dir.path / name));
    }
    // The show was still running at the middle dump, and the screenshots differ.
    EXPECT_NE(ReadAll(first.dir.path / "mid/state.json").find("\"exit_code\": null"), std::string::npos);
    EXPECT_NE(ReadAll(first.dir.path / "end/state.json").find("\"exit_code\": 0"), std::string::npos);
    EXPECT_FALSE(ReadAll(first.dir.path / "a.png") == ReadAll(first.dir.path / "b.png"));
}

TEST(HostProgram, CtrlCAtTheTerminalPowersOffAtOnce) {
    ShowFolder folder;
    // Without the signal, the run would end at --until with 124.
    const pid_t pid = folder.Start({"--display=headless", "--speed=real", "--until=20"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
    const Outcome o = folder.Wait(pid);
    EXPECT_EQ(o.code, 130) << o.err;
    EXPECT_EQ(Lines(o.err), 1) << o.err;
}

}  // namespace
