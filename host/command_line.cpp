// command_line.cpp -- the program's entry: options, Ctrl+C, the show
#include "host/command_line.h"

#include <csignal>
#include <iostream>
#include <string_view>
#include <vector>

#include "host/options.h"
#include "host/session.h"
#include "show/run_show.h"

namespace host {

namespace {

void OnInterrupt(int) { InterruptSession(); }

}  // namespace

int Main(int argc, char** argv) {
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
    return RunSession(line.options, [] { RunShow(); });
}

}  // namespace host
