// options.h -- the command line: velmora.EXE [MACHINE OPTIONS] [--] [SHOW ARGUMENTS]
//
// Arguments beginning with "--" before the first other argument are machine
// options; the first other argument, or everything after "--", is the show's
// own command line. Parsed by host::Main, read by RunSession.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/front_end.h"
#include "pc/virtual/machine.h"

namespace host {

// Exit codes of the machine itself; every other code is the show's own.
inline constexpr int kExitUsage = 64;          // unknown machine option or bad value
inline constexpr int kExitUnavailable = 69;    // no window can be opened, the recording cannot be made
inline constexpr int kExitCantCreate = 73;     // a screenshot or dump cannot be written
inline constexpr int kExitIoError = 74;        // a recording could not be completed (the recorder's)
inline constexpr int kExitPoweredOff = 124;    // --until reached before the program ended
inline constexpr int kExitInterrupted = 130;   // Ctrl+C at the terminal, the window closed

struct ExitCodeInfo {
    std::string_view codes;    // "2-5": a range
    std::string_view meaning;
};
std::span<const ExitCodeInfo> ExitCodes();
// The table's row of a code; nullptr when the table has none.
const ExitCodeInfo* FindExitCode(int code);

enum class Display { Window, Headless };

// A screenshot or dump at a virtual time after power-on, or of the final screen.
inline constexpr int64_t kAtEnd = -1;
struct Capture {
    int64_t time_ns = kAtEnd;
    std::string path;
    friend bool operator==(const Capture&, const Capture&) = default;
};

struct ScheduledKey {
    int64_t time_ns = 0;
    pc::Keystroke key;
};

struct Options {
    std::optional<Display> display;      // unset: a window when one can be opened
    std::optional<pc::Speed> speed;      // unset: real in a window, fast headless
    std::vector<ScheduledKey> keys;
    std::string card = "vbe";
    uint32_t heap_bytes = 550000;
    std::optional<int64_t> until_ns;     // unset: 600 s headless, never in a window
    std::vector<Capture> screenshots;
    std::vector<Capture> dumps;
    bool loop = false;                   // --loop: the show starts over when it ends
    std::string record;                  // empty: no recording
    bool lossless = false;
    WindowOptions window;
    std::string window_option;           // the first window-only option given, for a refusal headless
    // The DOS drive: a host folder with its files as they are (--drive), or
    // the folder of the running executable, program_path, which the show
    // opens under its own name, program_file. Empty drive: the working directory.
    std::string drive;
    std::string program_file;
    std::string program_path;
    std::vector<std::string> show_args;
};

enum class Action { Run, Help, Version, ListCards, Fail };

struct CommandLine {
    Action action = Action::Run;
    Options options;
    std::string error;                   // Action::Fail: one line naming the option
};

// args: the command line without the program name. "-h", "-?" and "--help"
// where a machine option may stand ask for the help; after "--" they are the
// show's (which takes "H" and "/h").
CommandLine ParseCommandLine(std::span<const std::string_view> args);

// "--help" and "--version" texts, "--card=list" lines; each ends with a newline.
std::string HelpText();
std::string VersionText();
std::string CardListText();

// Decimal seconds ("0", "2.5") to nanoseconds; nullopt when malformed or too large.
std::optional<int64_t> ParseSeconds(std::string_view text);

// The machine the options ask for: the card, the heap, the speed, the show's
// arguments and --until, with the front end's speed and end time where they
// are unset (unset_until_ns -1: never). The drive, the program's name and how
// a wait sleeps are each front end's own.
pc::MachineConfig MachineConfigOf(const Options& options, pc::Speed unset_speed, int64_t unset_until_ns);

}  // namespace host
