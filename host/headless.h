// headless.h -- the headless front end: screenshots and dumps at virtual times
//
// Also added beside the window, so that a screenshot is the same whatever
// shows the machine. RunSession builds it from the options.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/front_end.h"
#include "host/options.h"

namespace host {

class Captures : public FrontEnd {
public:
    Captures(std::vector<Capture> screenshots, std::vector<Capture> dumps);
    ~Captures() override;

    // Before the program starts: whether every target can be written (the
    // screenshot's folder exists; dump folders are created); else one line.
    bool Prepare(std::string& error);
    // After each pc::PowerOn, before the program runs: schedules the dumps
    // not yet written (a show that plays again powers on for each round).
    void Arm();

    // A screenshot at T is the frame of the last retrace at or before T; the
    // frame is rendered only at retraces shortly before a screenshot is due.
    void OnRetrace(uint64_t frame_number, int64_t time_ns) override;
    // After the program ended: "end" captures, and those at times it never
    // reached, show the final screen and state.
    void Finish(int exit_code) override;

    // kExitCantCreate when a screenshot or dump could not be written (a line
    // went to stderr).
    int FailureCode() const override { return failed_ ? kExitCantCreate : 0; }

private:
    void WriteScreenshot(const std::string& path, const pc::Frame& frame);
    void WriteDumpNow(size_t index);

    std::vector<Capture> timed_shots_;   // by time
    std::vector<Capture> end_shots_;
    std::vector<Capture> dumps_;
    std::vector<bool> dumped_;
    // The machine's timers outlive a run; they reach the captures through this.
    std::shared_ptr<Captures*> self_ = std::make_shared<Captures*>(this);
    size_t next_shot_ = 0;
    pc::Frame held_;                     // the frame of the latest retrace rendered
    bool failed_ = false;
};

// The 25 rows of a text page (80 x 25 character and attribute bytes), code
// page 437 as UTF-8, blanks at the end of each row cut.
std::vector<std::string> TextRows(std::span<const uint8_t> page);

// The files of a dump, in the order they are written.
inline constexpr const char* kDumpFiles[] = {"vram.bin", "dac.bin", "text.txt", "state.json"};

// The machine's state now as vram.bin, dac.bin, text.txt and state.json in
// dir, which exists; false and one line on failure.
bool WriteDump(const std::string& dir, std::string& error);

}  // namespace host
