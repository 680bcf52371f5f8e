// headless.cpp -- screenshots and dumps
#include "host/headless.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "host/pending_file.h"
#include "host/png.h"
#include "host/program_name.h"
#include "pc/virtual/cp437.h"

namespace host {

namespace {

// Retraces come at most 16.7 ms apart; rendering at every retrace this close
// before a screenshot is due is sure to catch the last one before it.
constexpr int64_t kRenderAheadNs = 100'000'000;

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;

bool IsBlank(uint8_t code) { return code == 0x00 || code == 0x20 || code == 0xFF; }

// By way of a hidden file: an older dump's file stays whole when this one fails.
bool WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error) {
    PendingFile file(path.string());
    const int fd = file.Create(error);
    if (fd < 0) return false;
    size_t done = 0;
    // A write may take fewer bytes than asked, so the loop goes on from what is done. One
    // interrupted by a signal before it wrote anything is simply repeated.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so EIO stands in for the reason.
            error = "cannot write " + path.string() + ": " + std::strerror(n < 0 ? errno : EIO);
            close(fd);
            return false;
        }
        done += size_t(n);
    }
    // Some file systems report a failed write only at close, so the file is committed after close
    // has succeeded.
    if (close(fd) != 0) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    return file.Commit(error);
}

bool WriteText(const std::filesystem::path& path, const std::string& text, std::string& error) {
    return WriteFile(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, error);
}

std::string Hex(unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*Xh", digits, value);
    return buffer;
}

std::string StateJson(const pc::MachineState& s) {
    char time_ms[32];
    // Whole milliseconds and the remaining nanoseconds are printed as integers, so no digit is
    // lost to floating point: 1234567890 ns gives 1234.567890.
    std::snprintf(time_ms, sizeof time_ms, "%" PRId64 ".%06" PRId64, s.time_ns / 1'000'000, s.time_ns % 1'000'000);
    std::string json = "{\n";
    json += "  \"video_mode\": \"" + Hex(unsigned(s.mode), 2) + "\",\n";
    json += std::string("  \"screen_on\": ") + (s.screen_on ? "true" : "false") + ",\n";
    json += "  \"window_position\": " + std::to_string(s.window_position) + ",\n";
    json += "  \"cursor_row\": " + std::to_string(s.cursor_row) + ",\n";
    json += "  \"cursor_column\": " + std::to_string(s.cursor_column) + ",\n";
    json += "  \"cursor_shape\": \"" + Hex(s.cursor_shape, 4) + "\",\n";
    json += std::string("  \"rom_font_in_block0\": ") + (s.rom_font_in_block0 ? "true" : "false") + ",\n";
    json += std::string("  \"time_ms\": ") + time_ms + ",\n";
    json += "  \"frames_shown\": " + std::to_string(s.frames_shown) + ",\n";
    // A negative exit code stands for none and becomes null.
    json += "  \"exit_code\": " + (s.exit_code < 0 ? std::string("null") : std::to_string(s.exit_code)) + "\n";
    json += "}\n";
    return json;
}

}  // namespace

// Gives 25 rows whatever the size of the page; a blank row is an empty string.
std::vector<std::string> TextRows(std::span<const uint8_t> page) {
    std::vector<std::string> rows;
    rows.reserve(kTextRows);
    uint8_t codes[kTextColumns];
    for (int row = 0; row < kTextRows; ++row) {
        size_t length = 0;
        for (int column = 0; column < kTextColumns; ++column) {
            // A cell is two bytes with the character code first, so row 1, column 0 is at offset
            // 160.
            const size_t at = size_t(row * kTextColumns + column) * 2;
            codes[column] = at < page.size() ? page[at] : 0x20;
            // The length reaches just past the last code that is not blank: blanks at the end of a
            // row are dropped, those between words stay.
            if (!IsBlank(codes[column])) length = size_t(column) + 1;
        }
        rows.push_back(pc::Cp437ToUtf8({codes, length}));
    }
    return rows;
}

bool WriteDump(const std::string& dir, std::string& error) {
    const std::filesystem::path base(dir);
    std::string text;
    for (const std::string& row : TextRows(pc::TextPage())) text += row + "\n";
    // The chain stops at the first failure, whose reason stays in error; the files written before
    // it remain. The folder must exist already, which Prepare sees to.
    return WriteFile(base / kDumpFiles[0], pc::DisplayMemory(), error) &&
           WriteFile(base / kDumpFiles[1], pc::DacRegisters(), error) &&
           WriteText(base / kDumpFiles[2], text, error) &&
           WriteText(base / kDumpFiles[3], StateJson(pc::State()), error);
}

Captures::Captures(std::vector<Capture> screenshots, std::vector<Capture> dumps)
    : dumps_(std::move(dumps)), dumped_(dumps_.size(), false) {
    // Shots for the end of the program have no place in the time order, so they are kept apart and
    // left to Finish.
    for (Capture& c : screenshots) (c.time_ns == kAtEnd ? end_shots_ : timed_shots_).push_back(std::move(c));
    // OnRetrace and Finish walk this list once with next_shot_, so it must be in ascending time.
    // The stable sort keeps shots with equal times in the order given.
    std::stable_sort(timed_shots_.begin(), timed_shots_.end(),
                     [](const Capture& a, const Capture& b) { return a.time_ns < b.time_ns; });
}

// The timers set by Arm test this pointer before they call in, so one that fires after the object
// is gone does nothing.
Captures::~Captures() { *self_ = nullptr; }

bool Captures::Prepare(std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Every target is checked before any dump folder is made, so that a refusal leaves nothing behind.
    for (const std::vector<Capture>* list : {&timed_shots_, &end_shots_}) {
        for (const Capture& c : *list) {
            const fs::path path(c.path);
            const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
            if (!fs::is_directory(folder, ec)) {
                error = ProgramName() + ": cannot write " + c.path + ": no folder " + folder.string();
                return false;
            }
            if (fs::is_directory(path, ec)) {
                error = ProgramName() + ": cannot write " + c.path + ": it is a folder";
                return false;
            }
            const bool exists = fs::exists(path, ec);
            // An existing file must itself be writable; for a new one the folder must allow both
            // writing and searching, or no name can be added to it.
            if (access(exists ? c.path.c_str() : folder.c_str(), exists ? W_OK : W_OK | X_OK) != 0) {
                error = ProgramName() + ": cannot write " + c.path + ": " + std::strerror(errno);
                return false;
            }
        }
    }
    for (const Capture& c : dumps_) {
        // The nearest folder that exists must be a folder the dump can be made in.
        fs::path existing = fs::absolute(fs::path(c.path), ec);
        while (!fs::exists(existing, ec) && existing.has_relative_path()) existing = existing.parent_path();
        // For "out/a/b" with only "out" present, the climb stops at "out". Should it stop at a
        // plain file, no folder can be made below it.
        if (!fs::is_directory(existing, ec)) {
            error = ProgramName() + ": cannot create the folder " + c.path + ": " + existing.string() + " is a file";
            return false;
        }
        if (access(existing.c_str(), W_OK | X_OK) != 0) {
            error = ProgramName() + ": cannot create the folder " + c.path + ": " + existing.string() + ": " +
                    std::strerror(errno);
            return false;
        }
    }
    for (const Capture& c : dumps_) {
        fs::create_directories(c.path, ec);
        // A second error code, so that the check does not overwrite the reason create_directories
        // left in ec. The check decides, not ec: a folder that is there is good enough.
        std::error_code is_ec;
        if (!fs::is_directory(c.path, is_ec)) {
            error = ProgramName() + ": cannot create the folder " + c.path +
                    (ec ? ": " + ec.message() : std::string(": a file has that name"));
            return false;
        }
    }
    return true;
}

void Captures::Arm() {
    *self_ = this;
    // Before the first retrace the screen shows what the card holds at power-on.
    if (next_shot_ < timed_shots_.size()) pc::RenderFrame(held_);
    for (size_t i = 0; i < dumps_.size(); ++i) {
        if (dumps_[i].time_ns == kAtEnd || dumped_[i]) continue;
        // The timer carries the index and the shared pointer rather than this, so it can outlive
        // the object.
        pc::ScheduleAt(dumps_[i].time_ns, [self = self_, i] {
            if (*self) (*self)->WriteDumpNow(i);
        });
    }
}

void Captures::OnRetrace(uint64_t, int64_t time_ns) {
    // A shot shows the last frame before its time passed, so it is written from held_ at the first
    // later retrace, before held_ is rendered anew. With retraces at 100 and 114 ms, a shot for
    // 110 ms gets the frame of 100 ms. One due exactly at a retrace waits for the next and gets
    // this retrace's frame.
    while (next_shot_ < timed_shots_.size() && timed_shots_[next_shot_].time_ns < time_ns) {
        WriteScreenshot(timed_shots_[next_shot_++].path, held_);
    }
    // Rendering is skipped while the next shot is far off: for a shot at 150 ms, the retrace at 40
    // ms renders nothing, the one at 60 ms does.
    if (next_shot_ < timed_shots_.size() && timed_shots_[next_shot_].time_ns - time_ns < kRenderAheadNs) {
        pc::RenderFrame(held_);
    }
}

void Captures::Finish(int) {
    const int64_t end_ns = pc::NowNs();
    pc::Frame final_frame;
    bool rendered = false;
    // Rendered on first use and then shared by the shots below, so a run that needs no final
    // picture renders none.
    auto final_screen = [&]() -> const pc::Frame& {
        if (!rendered) pc::RenderFrame(final_frame);
        rendered = true;
        return final_frame;
    };
    for (; next_shot_ < timed_shots_.size(); ++next_shot_) {
        const Capture& c = timed_shots_[next_shot_];
        // A shot that fell due between the last retrace and the end still gets the held frame. If
        // the program ended at 500 ms, a shot meant for 800 ms gets the final screen.
        WriteScreenshot(c.path, c.time_ns < end_ns ? held_ : final_screen());
    }
    for (const Capture& c : end_shots_) WriteScreenshot(c.path, final_screen());
    for (size_t i = 0; i < dumps_.size(); ++i) {
        // Covers the dumps meant for the end as well as timed ones whose moment did not come.
        if (!dumped_[i]) WriteDumpNow(i);
    }
    *self_ = nullptr;   // timers still pending when the program ended
}

void Captures::WriteScreenshot(const std::string& path, const pc::Frame& frame) {
    std::string error;
    if (!WritePng(frame, path, error)) {
        std::cerr << ProgramName() << ": " << error << std::endl;
        // A failed capture is reported and remembered, but the show and the remaining captures go
        // on.
        failed_ = true;
    }
}

void Captures::WriteDumpNow(size_t index) {
    // Marked before writing, so a dump that fails is not tried again by Finish.
    dumped_[index] = true;
    std::string error;
    if (!WriteDump(dumps_[index].path, error)) {
        std::cerr << ProgramName() << ": " << error << std::endl;
        failed_ = true;
    }
}

}  // namespace host
