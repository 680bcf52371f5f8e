// front_end.h -- what the command line builds on the machine: front ends that see frames and send keys
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pc/virtual/machine.h"

namespace host {

// A front end watches the machine's frames and may feed it keys. The command
// line adds it as a frame sink before the program starts and calls Finish once
// the program has ended (before the text screen is echoed).
class FrontEnd : public pc::FrameSink {
public:
    virtual void Finish(int exit_code) { (void)exit_code; }
    // After Finish: 0, or the exit code for a failure it has already reported
    // on standard error (a recording that could not be completed: 74).
    virtual int FailureCode() const { return 0; }
};

enum class Scale { Fit, Integer };

struct WindowOptions {
    Scale scale = Scale::Fit;
    bool fullscreen = false;
    std::vector<pc::Keystroke> end_keys;   // the only keys typed into the machine; empty: every key
};

// window_prepared.cpp with window.cpp (SDL2), or window_none.cpp when built without it.
bool WindowBuiltIn();
// Whether SDL2, which is loaded only when a window opens, can be loaded; why not.
bool WindowLibraryLoads(std::string& why);
// Whether a real window can be opened here; when not, why (one line).
bool WindowAvailable(std::string& why);
// nullptr and a one-line reason when no window can be opened.
std::unique_ptr<FrontEnd> MakeWindow(const WindowOptions& options, std::string& error);

struct RecordOptions {
    std::string path;          // .mp4, .mkv, .gif, or a directory
    bool lossless = false;
    bool realtime = false;     // recording what a window shows
};
// Checks before the show starts (ffmpeg on PATH, a writable target); nullptr
// and a one-line reason when the recording cannot be made.
std::unique_ptr<FrontEnd> MakeRecorder(const RecordOptions& options, std::string& error);

}  // namespace host
