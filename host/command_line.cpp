// command_line.cpp -- the program's entry: options, Ctrl+C, the program
#include "host/command_line.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/options.h"
#include "host/session.h"

namespace host {

namespace {

void OnInterrupt(int) { InterruptSession(); }

// The show opens itself by name in the current directory (as DOS matches
// names: without regard to case). Started from elsewhere it ends with DOS's
// "file not found" in a run-time error line, which alone does not say why.
void HintWhenNotInItsDirectory(int exit_code) {
    constexpr int kFileNotFound = 2;
    if (exit_code != kFileNotFound) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
        std::string name = entry.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (name == "velmora.exe") return;
    }
    const std::string here = std::filesystem::current_path(ec).string();
    std::cerr << "velmora.EXE: the show reads velmora.EXE from the current directory"
              << (here.empty() ? "" : " (" + here + ")") << ", which has none: start it from its own directory"
              << std::endl;
}

}  // namespace

int Main(int argc, char** argv, const std::function<void()>& program) {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLine line = ParseCommandLine(args);
    switch (line.action) {
    case Action::Help: std::cout << HelpText(); return 0;
    case Action::Version: std::cout << VersionText(); return 0;
    case Action::ListCards: std::cout << CardListText(); return 0;
    case Action::Fail: std::cerr << line.error << std::endl; return kExitUsage;
    case Action::Run: break;
    }
    // A second Ctrl+C ends the process at once, should the machine not stop.
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    const int exit_code = RunSession(line.options, program);
    HintWhenNotInItsDirectory(exit_code);
    return exit_code;
}

}  // namespace host
