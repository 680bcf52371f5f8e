// test_support.h -- what the tests share: whole files, temporary folders, child processes
//
// A fixture that runs a program in the machine proves its body ran through
// pc_test::RunBody (pc_fixture.h); this header is for the host side.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The whole file; empty when it cannot be read.
inline Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
}

// A fresh folder /tmp/velmora-TAG-XXXXXX, removed with everything in it; what a
// test made read-only is made writable again first.
class TempDir {
public:
    explicit TempDir(std::string_view tag = "test") {
        std::string name = "/tmp/velmora-" + std::string(tag) + "-XXXXXX";
        if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed for " + name);
        path = name;
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& e : fs::recursive_directory_iterator(path, ec)) {
            if (!e.is_symlink(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    fs::path operator/(std::string_view name) const { return path / name; }

    fs::path path;
};

// How a child process is started: in `cwd`, with standard output and error
// into the files .stdout and .stderr of `output`.
struct ChildOptions {
    fs::path cwd = ".";
    fs::path output;
    std::vector<std::string> env;     // "NAME=value", set in the child
    std::vector<std::string> unset;   // names taken out of the child's environment
    std::chrono::seconds limit{0};    // killed after this long; 0: no limit
};

struct ChildResult {
    bool ended_by_itself = false;     // false: killed at the limit
    int exit_code = -1;               // 1000 + the signal when a signal ended it
    std::string out, err;
};

inline pid_t StartChild(const fs::path& program, const std::vector<std::string>& args, const ChildOptions& options) {
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = (options.output / ".stdout").string(), err = (options.output / ".stderr").string();
    std::vector<std::string> env = options.env;   // putenv keeps the pointers
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(options.cwd.c_str()) != 0 || out_fd < 0 || err_fd < 0) _exit(250);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        for (const std::string& name : options.unset) unsetenv(name.c_str());
        for (std::string& e : env) putenv(e.data());
        execv(cargv[0], cargv.data());
        _exit(251);
    }
    return pid;
}

inline ChildResult WaitChild(pid_t pid, const ChildOptions& options) {
    ChildResult r;
    int status = 0;
    if (options.limit.count() == 0) {
        waitpid(pid, &status, 0);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + options.limit;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    r.ended_by_itself = true;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    r.out = ReadText(options.output / ".stdout");
    r.err = ReadText(options.output / ".stderr");
    return r;
}

inline ChildResult RunChild(const fs::path& program, const std::vector<std::string>& args, const ChildOptions& options) {
    return WaitChild(StartChild(program, args, options), options);
}

}  // namespace test_support
