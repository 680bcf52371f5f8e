// recorder.cpp -- the recording front end: every frame from power-on to the end, to a video, a GIF or PNGs
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/front_end.h"
#include "host/program_name.h"
#include "host/record.h"

namespace host {
namespace {

// Checks a recording target, chooses a writer from the shape of the path and feeds it the
// machine's retraces. MakeRecorder tests the target with CanCreate, lets the writer prepare itself
// and hands it to a Recorder. OnRetrace then renders and writes the frames the writer asks for,
// and Finish closes it once. Both share failure_: after a failed write no further frame is written
// and the close is skipped. Progress turns the retrace counts into status lines, for headless
// recordings only, and prints the closing line in either case.
constexpr int kRecordingFailed = 74;   // EX_IOERR

using Clock = std::chrono::steady_clock;

// Progress of a headless recording on standard error: on a terminal one line,
// redrawn in place, otherwise a line every few seconds. The cursor stays below
// the progress line, so that whatever else is written (the power-off line)
// starts on a line of its own.
class Progress {
public:
    // Escape sequences are used only when standard error is a terminal and TERM is not "dumb"; an
    // unset TERM counts as capable.
    explicit Progress(std::string path) : path_(std::move(path)) {
        const char* term = std::getenv("TERM");
        terminal_ = isatty(STDERR_FILENO) == 1 && !(term && std::strcmp(term, "dumb") == 0);
    }

    void Update(int64_t time_ns, uint64_t frames) {
        const auto now = Clock::now();
        if (now < next_) return;
        // Counted from now rather than from the old deadline, so a long stall is followed by one
        // line, not a burst of overdue ones.
        next_ = now + (terminal_ ? std::chrono::milliseconds(200) : std::chrono::seconds(5));
        const std::string line = Line(time_ns, frames, now);
        // Up to the progress line, rewrite it, clear what is left of the old one.
        std::fprintf(stderr, terminal_ && shown_ ? "\x1b[A\r%s\x1b[K\n" : "%s\n", line.c_str());
        std::fflush(stderr);
        // The first line has nothing of its own above it; moving the cursor up then would
        // overwrite foreign output.
        shown_ = true;
    }
    void End(const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }

private:
    // The rate is the average since construction, not since the last line: 3000 frames after 2 s
    // of wall time give 1500 frames/s, whatever the show's own time.
    std::string Line(int64_t time_ns, uint64_t frames, Clock::time_point now) const {
        const double wall_s = std::chrono::duration<double>(now - start_).count();
        char text[160];
        std::snprintf(text, sizeof text, "recording %s: %.1f s of show, %llu frames, %.0f frames/s", path_.c_str(),
                      double(time_ns) / 1e9, static_cast<unsigned long long>(frames),
                      wall_s > 0 ? double(frames) / wall_s : 0.0);
        return text;
    }

    std::string path_;
    bool terminal_ = false;
    Clock::time_point start_ = Clock::now();
    // Initialized from start_, which must therefore stay declared before it. A recording done
    // within the first second prints no progress line.
    Clock::time_point next_ = start_ + std::chrono::seconds(1);
    bool shown_ = false;
};

class Recorder final : public FrontEnd {
public:
    // progress_ copies the member path_, since the parameter path has been moved from by then;
    // path_ must stay declared before progress_.
    Recorder(std::unique_ptr<record::Writer> writer, std::string path, bool realtime)
        : writer_(std::move(writer)), path_(std::move(path)), realtime_(realtime), progress_(path_) {}

    // Wants is asked first, so a retrace the writer skips costs no rendering. Skipped retraces
    // still count in frames_ and in the times, so frames_ can exceed the writer's FramesWritten.
    void OnRetrace(uint64_t, int64_t time_ns) override {
        if (failure_ != 0 || finished_) return;
        if (writer_->Wants(time_ns)) {
            pc::RenderFrame(frame_);
            std::string error;
            if (!writer_->Write(frame_, time_ns, error)) {
                // Set before the power-off request, so that any retrace still arriving returns at
                // once and Finish neither closes the writer nor reports again.
                failure_ = kRecordingFailed;
                pc::RequestPowerOff(kRecordingFailed, ProgramName() + ": recording failed: " + error);
                return;
            }
        }
        // Needs the previous last_ns_, so it comes before the update below; the first retrace has
        // no predecessor and leaves the interval at 0.
        if (frames_ > 0) last_interval_ns_ = time_ns - last_ns_;
        if (frames_ == 0) first_ns_ = time_ns;
        last_ns_ = time_ns;
        ++frames_;
        if (!realtime_) progress_.Update(time_ns, frames_);
    }

    void Finish(int) override {
        if (finished_) return;
        finished_ = true;
        if (failure_ != 0) return;   // reported when it happened
        std::string error;
        // The last frame has no successor to end it, so it is given the length of the interval
        // before it: retraces at 1000, 1014 and 1028 ms end the recording at 1042 ms, a length of
        // 42 ms. A single frame ends at its own time.
        if (!writer_->Close(last_ns_ + last_interval_ns_, error)) {
            failure_ = kRecordingFailed;
            progress_.End(ProgramName() + ": recording failed: " + error);
            return;
        }
        char text[64];
        std::snprintf(text, sizeof text, "%llu frames, %.1f s", static_cast<unsigned long long>(writer_->FramesWritten()),
                      double(last_ns_ + last_interval_ns_ - first_ns_) / 1e9);
        progress_.End(frames_ > 0 ? "recorded " + path_ + " (" + text + ")"
                                  : "nothing recorded: the machine showed no frame");
    }

    int FailureCode() const override { return failure_; }

private:
    std::unique_ptr<record::Writer> writer_;
    std::string path_;
    bool realtime_;
    Progress progress_;
    pc::Frame frame_;
    uint64_t frames_ = 0;
    int64_t first_ns_ = 0, last_ns_ = 0, last_interval_ns_ = 0;
    int failure_ = 0;
    bool finished_ = false;
};

// The unsigned char parameter matters: std::tolower is undefined for negative values, which bytes
// above 127 can be as plain char.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Works on the text alone: "shots/new/" gives "shots", "clip.gif" gives ".", and both "/clip.gif"
// and "/" give "/".
std::string ParentOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file or directory that can be made here: it is writable if it exists,
// otherwise its directory is.
bool CanCreate(const std::string& path, bool directory, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
            error = "cannot record to " + path + ": " + (directory ? "not a directory" : "not a regular file");
            return false;
        }
        // Adding entries to a directory takes search permission as well as write permission; a
        // file needs only the latter.
        if (access(path.c_str(), directory ? W_OK | X_OK : W_OK) != 0) {
            error = "cannot record to " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    // Only a missing name leads on to the parent check; other errors, such as a forbidden path,
    // are reported as they are.
    if (errno != ENOENT) {
        error = "cannot record to " + path + ": " + std::strerror(errno);
        return false;
    }
    // Just the last component may be missing: "a/b/" passes if "a" exists, but not if "a" has to
    // be made too.
    const std::string parent = ParentOf(path);
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "cannot record to " + path + ": no directory " + parent;
        return false;
    }
    if (access(parent.c_str(), W_OK | X_OK) != 0) {
        error = "cannot record to " + path + ": " + parent + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

// Returns null with error set on each refusal, so the caller gets either a prepared recorder or a
// reason.
std::unique_ptr<FrontEnd> MakeRecorder(const RecordOptions& options, std::string& error) {
    const std::string& path = options.path;
    if (path.empty()) {
        error = "--record needs a file name (.mp4, .mkv, .gif) or a directory";
        return nullptr;
    }
    struct stat st {};
    // A trailing slash asks for a directory that need not exist yet. An existing directory is
    // taken as one whatever its name, even "clip.gif".
    const bool directory = path.back() == '/' || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    std::unique_ptr<record::Writer> writer;
    if (directory) {
        if (!CanCreate(path, true, error)) return nullptr;
        // Frames of a longer earlier recording would stay behind the new ones as if they were part of it.
        std::string first = path;
        while (first.size() > 1 && first.back() == '/') first.pop_back();
        first += '/';
        first += record::PngName(0);
        // Only the first frame's name is looked for, so unrelated files in the directory do not
        // prevent a recording.
        if (stat(first.c_str(), &st) == 0) {
            error = "cannot record to " + path + ": it holds an earlier recording (" + record::PngName(0) +
                    "); empty it or name another directory";
            return nullptr;
        }
        writer = record::MakePngDirectoryWriter(path);
    } else {
        const size_t dot = path.rfind('.');
        const std::string extension = dot == std::string::npos ? "" : Lower(path.substr(dot));
        if (extension == ".gif") {
            if (!CanCreate(path, false, error)) return nullptr;
            writer = record::MakeGifWriter(path);
        } else if (extension == ".mp4" || extension == ".mkv") {
            record::VideoSettings settings;
            settings.ffmpeg = record::FindOnPath("ffmpeg");
            if (settings.ffmpeg.empty()) {
                error = "cannot record " + path +
                        ": ffmpeg is not on PATH (install ffmpeg, or record to a .gif file or a directory)";
                return nullptr;
            }
            if (!CanCreate(path, false, error)) return nullptr;
            settings.path = path;
            // Only the video writer is given this option; GIF and PNG recordings ignore it.
            settings.lossless = options.lossless;
            writer = record::MakeVideoWriter(settings);
        } else {
            error = "cannot record to " + path + ": the name must end in .mp4, .mkv or .gif, or be a directory (" +
                    path + "/ makes one)";
            return nullptr;
        }
    }
    if (!writer->Prepare(error)) return nullptr;
    return std::make_unique<Recorder>(std::move(writer), path, options.realtime);
}

}  // namespace host
