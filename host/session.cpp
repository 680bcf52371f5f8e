// session.cpp -- from the options to the process's exit code
#include "host/session.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/headless.h"
#include "host/key_script.h"
#include "host/pending_file.h"
#include "host/program_name.h"
#include "host/rounds.h"
#include "pc/virtual/cp437.h"

namespace host {

namespace {

constexpr int64_t kHeadlessUntilNs = 600'000'000'000;

std::atomic<bool> interrupt_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Turns a Ctrl+C, which arrives on a signal, into a power-off on the machine's thread.
class InterruptWatch : public pc::FrameSink {
public:
    void OnRetrace(uint64_t, int64_t) override { Check(); }
    void OnIdle(int64_t) override { Check(); }

private:
    static void Check() {
        if (interrupt_requested.load(std::memory_order_relaxed) && interrupt_requested.exchange(false)) {
            pc::RequestPowerOff(kExitInterrupted, ProgramName() + ": interrupted (Ctrl+C)");
        }
    }
};

int Refuse(int code, const std::string& line) {
    std::cerr << pc::EscapedText(line) << std::endl;
    return code;
}

// The names an output takes: a file, or a folder with everything in it (a
// folder recording); a dump takes its four files and its folder's name.
struct Claim {
    std::string option;   // as given: "--record=frames/"
    std::string path;     // the file the name stands for
    bool whole_folder = false;
};

std::string Named(const std::string& path) {
    std::string plain = path;
    while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(OutputTarget(plain), ec);
    return ec ? OutputTarget(plain) : canonical.string();
}

bool Inside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.starts_with(folder) && (folder.ends_with('/') || path[folder.size()] == '/');
}

// Two outputs that would write one file, or one inside a folder recording:
// the line that refuses them, or "". A device takes whatever comes.
std::string FindClash(const Options& options) {
    std::vector<Claim> claims;
    const auto time = [](int64_t ns) {
        if (ns == kAtEnd) return std::string("end");
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(ns) / 1e9);
        return std::string(text);
    };
    if (!options.record.empty()) {
        std::error_code ec;
        const bool folder = options.record.back() == '/' || std::filesystem::is_directory(options.record, ec);
        claims.push_back({"--record=" + options.record, Named(options.record), folder});
    }
    for (const Capture& c : options.screenshots) {
        if (!IsDeviceName(c.path)) claims.push_back({"--screenshot=" + time(c.time_ns) + ":" + c.path, Named(c.path)});
    }
    for (const Capture& c : options.dumps) {
        const std::string option = "--dump=" + time(c.time_ns) + ":" + c.path;
        const std::string folder = Named(c.path);
        claims.push_back({option, folder});
        for (const char* file : kDumpFiles) claims.push_back({option, folder + "/" + file});
    }
    for (size_t a = 0; a < claims.size(); ++a) {
        for (size_t b = 0; b < claims.size(); ++b) {
            const Claim& x = claims[a];
            const Claim& y = claims[b];
            if (x.option == y.option) continue;   // a dump's own folder and files
            if (b > a && x.path == y.path) {
                return ProgramName() + ": " + x.option + " and " + y.option + " would both write " + y.path +
                       "; name another file";
            }
            if (x.whole_folder && Inside(y.path, x.path)) {
                return ProgramName() + ": " + y.option + " lies in the folder of " + x.option +
                       ", whose frames it would replace or join; name another file";
            }
        }
    }
    return "";
}

}  // namespace

void InterruptSession() { interrupt_requested.store(true); }

int RunSession(const Options& options, const std::function<void()>& program) {
    std::string why;
    const bool window_possible = options.display != Display::Headless && WindowAvailable(why);
    const Display display = options.display.value_or(window_possible ? Display::Window : Display::Headless);
    if (display == Display::Window && !window_possible) {
        return Refuse(kExitUnavailable, ProgramName() + ": --display=window: " + why);
    }
    if (display == Display::Headless && !options.window_option.empty()) {
        return Refuse(kExitUsage, ProgramName() + ": " + options.window_option + " applies to a window only, and this run is headless" +
                                      (options.display ? "" : " (" + why + ")"));
    }
    if (!options.display && display == Display::Headless) {
        std::cerr << ProgramName() << ": " << why << ": running headless; to see the show, record it "
                  << "(--record=show.mp4) or take screenshots (--screenshot=T:FILE.png)" << std::endl;
    }

    if (!options.drive.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(options.drive, ec)) {
            return Refuse(kExitUsage, ProgramName() + ": --drive=" + options.drive + ": no such folder");
        }
    }
    pc::MachineConfig config =
        MachineConfigOf(options, display == Display::Window ? pc::Speed::Real : pc::Speed::Fast,
                        display == Display::Headless ? kHeadlessUntilNs : -1);
    config.name = ProgramName();
    if (!options.drive.empty()) config.drive = options.drive;
    config.program_file = options.program_file;
    config.program_path = options.program_path;
    KeyScript script(options.keys, config.speed == pc::Speed::Real);
    // In a window a person can resume; headless, the machine would wait forever.
    if (const ScheduledKey* pause = script.UnresumedPause(); pause && display == Display::Headless) {
        char line[160];
        std::snprintf(line, sizeof line, "%s: --keys: the Pause at %.3f s has no key after it to resume the show",
                      ProgramName().c_str(), double(pause->time_ns) / 1e9);
        return Refuse(kExitUsage, line);
    }

    if (const std::string clash = FindClash(options); !clash.empty()) return Refuse(kExitUsage, clash);

    // The recording is checked before the dump folders are made and a window
    // opens, so that a refusal shows nothing and leaves nothing behind.
    std::string error;
    std::unique_ptr<FrontEnd> recorder;
    if (!options.record.empty()) {
        recorder = MakeRecorder({options.record, options.lossless, display == Display::Window}, error);
        if (!recorder) return Refuse(kExitUnavailable, ProgramName() + ": " + error);
        // Headless, only a key or --until ends the ticker; the 600 s limit would
        // end the recording with a long tail of ticker instead.
        if (display == Display::Headless && options.keys.empty() && !options.until_ns) {
            return Refuse(kExitUsage, ProgramName() + ": --record=" + options.record +
                                          ": nothing ends this headless show before the 600 s limit; end it with a "
                                          "key (--keys=60:Space) or a time (--until=60)");
        }
    }
    Captures captures(options.screenshots, options.dumps);
    if (!captures.Prepare(error)) return Refuse(kExitCantCreate, error);
    std::unique_ptr<FrontEnd> window;
    if (display == Display::Window) {
        window = MakeWindow(options.window, error);
        if (!window) return Refuse(kExitUnavailable, ProgramName() + ": " + error);
    }

    InterruptWatch watch;
    // Finished in this order: the window closes first, an encoder may take a while.
    FrontEnd* const front_ends[] = {window.get(), &captures, recorder.get()};

    // --loop: round after round until the machine is powered off (the window closed, Ctrl+C, --until).
    const int exit_code = RunRounds(config, options.loop, [&](int64_t start_ns) {
        script.Arm(start_ns);
        captures.Arm();
        for (FrontEnd* f : front_ends) {
            if (f) pc::AddFrameSink(f);
        }
        pc::AddFrameSink(&watch);
        pc::AddFrameSink(&script);
    }, program);

    pc::RemoveFrameSink(&script);
    pc::RemoveFrameSink(&watch);
    int failure = 0;
    for (FrontEnd* f : front_ends) {
        if (!f) continue;
        pc::RemoveFrameSink(f);
        f->Finish(exit_code);
        if (failure == 0) failure = f->FailureCode();
    }

    // In a graphics mode there is no text to echo.
    bool echoed = false;
    if (pc::State().mode == pc::VideoMode::Text3) {
        for (const std::string& row : TextRows(pc::TextPage())) {
            if (!row.empty()) std::cerr << row << '\n';
            echoed = echoed || !row.empty();
        }
        std::cerr.flush();
    }
    if (failure != 0) return failure;
    // The show's own codes say nothing by themselves; the machine's come with their line.
    const ExitCodeInfo* info = FindExitCode(exit_code);
    if (exit_code != 0 && !echoed && info && info->meaning.starts_with("the show")) {
        std::cerr << ProgramName() << ": exit code " << exit_code << ": " << info->meaning << std::endl;
    }
    return exit_code;
}

}  // namespace host
