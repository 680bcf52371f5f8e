// record_video.cpp -- .mp4 and .mkv recordings: raw frames piped into ffmpeg
//
// ffmpeg reads 640 x 480 bgr0 frames (0x00RRGGBB words as they lie in memory
// on a little-endian host) at 60000/1001 frames per second from its standard
// input and encodes H.264: yuv420p for players and browsers, or libx264rgb at
// qp 0 for an exact recording.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/common/stall_time.h"
#include "host/exit_cleanup.h"
#include "host/record.h"

extern char** environ;

namespace host::record {
namespace {

static_assert(std::endian::native == std::endian::little, "frames are piped as bgr0");

std::string DescribeStatus(int status) {
    if (WIFEXITED(status)) return "ffmpeg exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("ffmpeg was killed by signal ") + strsignal(WTERMSIG(status));
    return "ffmpeg ended abnormally";
}

class VideoWriter final : public Writer {
public:
    explicit VideoWriter(VideoSettings settings) : settings_(std::move(settings)), file_(settings_.path) {}
    ~VideoWriter() override {
        if (pid_ > 0) Stop();
    }

    bool Prepare(std::string& error) override {
        const int out = file_.Create(error);
        if (out < 0) return false;
        close(out);   // ffmpeg writes it
        return true;
    }

    uint64_t FramesWritten() const override { return frames_written_; }

    bool Write(const pc::Frame& frame, int64_t time_ns, std::string& error) override {
        if (!started_) {
            started_ = true;
            if (!Start(error)) return false;
        }
        if (pid_ <= 0) {
            error = "ffmpeg has stopped";
            return false;
        }
        const bool anchor = frame.width == kWidth && frame.height == kHeight;
        ScaleToOutput(frame, incoming_);
        const int count = timeline_.Push(time_ns, anchor);
        if (!Emit(count, error)) return false;
        std::swap(pending_, incoming_);
        return true;
    }

    bool Close(int64_t, std::string& error) override {
        if (pid_ <= 0) return true;
        const bool queued = Emit(timeline_.Finish(), error);
        if (!queued) return false;
        const int feed_error = StopFeeding();
        const int status = Stop();
        if (feed_error != 0) {
            error = Failure(feed_error, status);
            return false;
        }
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            error = DescribeStatus(status) + "; " + settings_.path + " is incomplete and not kept";
            file_.Discard();
            return false;
        }
        return file_.Commit(error);
    }

private:
    // One frame for the feeding thread, to be written count times.
    struct Job {
        std::vector<uint32_t> pixels;
        int count = 0;
    };
    static constexpr size_t kQueueFrames = 8;   // lets the machine run ahead while ffmpeg converts a frame

    std::vector<std::string> Arguments() const {
        std::vector<std::string> args = {settings_.ffmpeg, "-hide_banner", "-nostats", "-loglevel", "error",
                                         "-f", "rawvideo", "-pixel_format", "bgr0",
                                         "-video_size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                         "-framerate", "60000/1001", "-i", "pipe:0"};
        // The frames are sRGB (BT.709 primaries, the sRGB curve). Tagged, a
        // player need not guess: the conversion to yuv420p is BT.601's matrix
        // in limited range, named as such; the lossless one stays RGB.
        if (settings_.lossless) {
            args.insert(args.end(), {"-c:v", "libx264rgb", "-qp", "0", "-preset", "veryfast", "-pix_fmt", "bgr0",
                                     "-colorspace", "rgb", "-color_range", "pc"});
        } else {
            args.insert(args.end(), {"-vf", "scale=out_color_matrix=bt601:out_range=tv", "-c:v", "libx264", "-preset",
                                     "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", "-colorspace", "smpte170m",
                                     "-color_range", "tv"});
        }
        args.insert(args.end(), {"-color_primaries", "bt709", "-color_trc", "iec61966-2-1"});
        const bool mp4 = settings_.path.size() >= 4 &&
                         strcasecmp(settings_.path.c_str() + settings_.path.size() - 4, ".mp4") == 0;
        if (mp4) args.insert(args.end(), {"-movflags", "+faststart"});
        // "file:" keeps a name with a colon or a leading dash from being read as a protocol or an option.
        args.insert(args.end(), {"-y", "file:" + file_.WritePath()});
        return args;
    }

    bool Start(std::string& error) {
        if (!file_.Created() && !Prepare(error)) return false;
        int fds[2];
        int report[2];   // the child's exec failure, if any: its errno
        if (pipe2(fds, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
            error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
            return false;
        }
        fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);   // fewer wake-ups per frame; a smaller pipe works too
        // Written without blocking, so that an encoder that stops reading is noticed (Feed).
        fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        // A write after ffmpeg has gone must fail with EPIPE, not end the show.
        signal(SIGPIPE, SIG_IGN);

        // Everything the child needs is made before fork: after it, in a
        // process with threads, the child calls only system calls.
        std::vector<std::string> args = Arguments();
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        // Held until ffmpeg is known to the handlers, which must kill it before removing its file.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before);
        const pid_t pid = fork();
        if (pid == 0) {
            // Killed when velmora ends, however it ends, SIGKILL too; a
            // parent already gone before this line would never send it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            // Its own process group: Ctrl+C at the terminal reaches the show,
            // which then ends the recording properly, not ffmpeg halfway through a file.
            setpgid(0, 0);
            struct sigaction standard = {};
            standard.sa_handler = SIG_DFL;
            for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) sigaction(sig, &standard, nullptr);
            dup2(fds[0], 0);
            const int null = open("/dev/null", O_WRONLY);   // the show's stdout stays its own
            if (null >= 0) dup2(null, 1);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(argv[0], argv.data(), environ);
            const int failure = errno;
            (void)!write(report[1], &failure, sizeof failure);
            _exit(127);
        }
        const int fork_errno = errno;
        if (pid > 0) HoldChild(pid);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        close(fds[0]);
        close(report[1]);
        int exec_errno = pid > 0 ? 0 : fork_errno;
        if (pid > 0) {
            ssize_t n;
            while ((n = read(report[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
            }
            if (n != sizeof exec_errno) exec_errno = 0;
        }
        close(report[0]);
        if (exec_errno != 0) {
            close(fds[1]);
            if (pid > 0) {
                while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                ReleaseChild(pid);
            }
            error = "cannot start " + settings_.ffmpeg + ": " + std::strerror(exec_errno);
            return false;
        }
        pid_ = pid;
        fd_ = fds[1];
        feeding_ = true;
        feeder_ = std::thread([this] { Feed(); });
        return true;
    }

    // Hands the held frame to the feeding thread.
    bool Emit(int count, std::string& error) {
        if (count <= 0) return true;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queue_.size() < kQueueFrames || feed_errno_ != 0; });
        if (feed_errno_ != 0) {
            const int feed_error = feed_errno_;
            lock.unlock();
            StopFeeding();
            error = Failure(feed_error, Stop());
            return false;
        }
        Job job;
        job.pixels = std::move(pending_.pixels);
        job.count = count;
        frames_written_ += uint64_t(count);
        queue_.push_back(std::move(job));
        if (!spare_.empty()) {
            pending_.pixels = std::move(spare_.back());
            spare_.pop_back();
        }
        changed_.notify_all();
        return true;
    }

    void Feed() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [this] { return !queue_.empty() || !feeding_; });
            if (queue_.empty()) return;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            const int failure = WriteFrames(job);
            lock.lock();
            spare_.push_back(std::move(job.pixels));
            if (failure != 0) {
                feed_errno_ = failure;
                queue_.clear();
                changed_.notify_all();
                return;
            }
            changed_.notify_all();
        }
    }

    // 0, or the errno of the failed write: ETIMEDOUT when ffmpeg has taken
    // nothing for the stall time.
    int WriteFrames(const Job& job) const {
        const auto* bytes = reinterpret_cast<const char*>(job.pixels.data());
        const size_t size = job.pixels.size() * sizeof(uint32_t);
        for (int i = 0; i < job.count; ++i) {
            size_t done = 0;
            while (done < size) {
                const ssize_t n = write(fd_, bytes + done, size - done);
                if (n > 0) {
                    done += size_t(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else if (n < 0 && errno == EAGAIN) {
                    pollfd ready = {fd_, POLLOUT, 0};
                    const int polled = poll(&ready, 1, stall_ms_);
                    if (polled == 0) return ETIMEDOUT;
                    if (polled < 0 && errno != EINTR) return errno;
                } else {
                    return n < 0 ? errno : EIO;
                }
            }
        }
        return 0;
    }

    std::string Failure(int feed_error, int status) const {
        if (feed_error == EPIPE)
            return DescribeStatus(status) + " before the show ended; " + settings_.path + " is incomplete and not kept";
        if (feed_error == ETIMEDOUT) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", stall_ms_ / 1000.0);
            return std::string("ffmpeg has read nothing for ") + seconds + " s and was stopped; " + settings_.path +
                   " is incomplete and not kept";
        }
        return std::string("cannot feed ffmpeg: ") + std::strerror(feed_error);
    }

    // Lets the feeding thread write what is queued and end; its errno, or 0.
    int StopFeeding() {
        {
            std::lock_guard lock(mutex_);
            feeding_ = false;
        }
        changed_.notify_all();
        if (feeder_.joinable()) feeder_.join();
        return feed_errno_;
    }

    // Closes ffmpeg's input, which ends its encoding, and waits for it; one
    // that has stopped reading is killed first, as it would not notice.
    int Stop() {
        StopFeeding();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        if (feed_errno_ == ETIMEDOUT) kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        ReleaseChild(pid_);
        pid_ = -1;
        return status;
    }

    VideoSettings settings_;
    PendingFile file_;
    VideoTimeline timeline_;
    pc::Frame pending_;
    pc::Frame incoming_;
    bool started_ = false;
    uint64_t frames_written_ = 0;        // video frames handed to ffmpeg
    pid_t pid_ = -1;
    int fd_ = -1;
    int stall_ms_ = StallMilliseconds();   // how long ffmpeg may take nothing

    std::thread feeder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::vector<std::vector<uint32_t>> spare_;   // buffers the feeder is done with
    bool feeding_ = false;
    int feed_errno_ = 0;
};

}  // namespace

std::unique_ptr<Writer> MakeVideoWriter(const VideoSettings& settings) {
    return std::make_unique<VideoWriter>(settings);
}

}  // namespace host::record
