// command_line.cpp -- the program's entry: options, Ctrl+C, the program
#include "host/command_line.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/exit_cleanup.h"
#include "host/options.h"
#include "host/program_name.h"
#include "host/session.h"

namespace host {

namespace {

// The running executable, as the kernel knows it (argv[0] may be a bare
// name found on PATH, or a link); empty when it cannot tell.
std::filesystem::path RunningExecutable(const char* argv0) {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec && argv0) path = std::filesystem::canonical(argv0, ec);
    return ec ? std::filesystem::path() : path;
}

}  // namespace

int Main(int argc, char** argv, std::string_view program_file, const std::function<void()>& program) {
    if (argc > 0 && argv[0]) SetProgramName(argv[0]);
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    CommandLine line = ParseCommandLine(args);
    switch (line.action) {
    case Action::Help: std::cout << HelpText(); return 0;
    case Action::Version: std::cout << VersionText(); return 0;
    case Action::ListCards: std::cout << CardListText(); return 0;
    case Action::Fail: std::cerr << line.error << std::endl; return kExitUsage;
    case Action::Run: break;
    }
    if (line.options.drive.empty()) {
        const std::filesystem::path exe = RunningExecutable(argc > 0 ? argv[0] : nullptr);
        if (!exe.empty()) {
            line.options.drive = exe.parent_path().string();
            line.options.program_file = std::string(program_file);
            line.options.program_path = exe.string();
        }
    }
    // Ctrl+C powers the machine off, which finishes the files it writes; a
    // second Ctrl+C, SIGTERM or SIGHUP end the process at once, taking away
    // the hidden files and ffmpeg first.
    InstallSignalHandlers(InterruptSession);
    return RunSession(line.options, program);
}

}  // namespace host
