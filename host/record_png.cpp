// record_png.cpp -- directory recordings: every frame as a numbered PNG at its native size
//
// Compressing a PNG takes longer than a frame lasts, so a few threads write
// them; the machine waits only when all of them are busy.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "host/png.h"
#include "host/record.h"

namespace host::record {
namespace {

// Saves every frame as a numbered PNG, compressed by one to four worker threads. The first Write
// makes the directory and starts the workers; each Write copies its frame into a bounded queue,
// and the workers take jobs from it and hand the pixel buffers back for reuse. One mutex guards
// the queue, the spare buffers and the first error, which later Writes and Close report. Close
// must run to learn whether the last frames were written.
class PngDirectoryWriter final : public Writer {
public:
    explicit PngDirectoryWriter(std::string directory) : directory_(std::move(directory)) {
        while (directory_.size() > 1 && directory_.back() == '/') directory_.pop_back();
    }
    ~PngDirectoryWriter() override { StopWorkers(); }

    bool Prepare(std::string& error) override {
        // A hidden file where the frames will go, removed at once: in the
        // directory, or beside it when it is yet to be made.
        struct stat st {};
        const bool exists = stat(directory_.c_str(), &st) == 0;
        PendingFile probe(exists ? directory_ + "/" + PngName(0) : directory_);
        const int fd = probe.Create(error);
        if (fd < 0) return false;
        close(fd);
        return true;
    }

    uint64_t FramesWritten() const override { return index_; }

    bool Write(const pc::Frame& frame, int64_t, std::string& error) override {
        if (index_ == 0) {
            if (mkdir(directory_.c_str(), 0777) != 0 && errno != EEXIST) {
                error = "cannot create " + directory_ + ": " + std::strerror(errno);
                return false;
            }
            StartWorkers();
        }
        std::unique_lock lock(mutex_);
        // With 4 workers up to 8 frames may wait. An error also ends the wait.
        changed_.wait(lock, [this] { return queue_.size() < 2 * workers_.size() || !error_.empty(); });
        if (!error_.empty()) {
            error = error_;
            return false;
        }
        Job job;
        if (!spare_.empty()) {
            job.frame = std::move(spare_.back());
            spare_.pop_back();
        }
        job.frame.width = frame.width;
        job.frame.height = frame.height;
        // A copy, since the caller's frame may change while a worker compresses; a spare buffer
        // saves the allocation.
        job.frame.pixels.assign(frame.pixels.begin(), frame.pixels.end());
        job.path = directory_ + "/" + PngName(index_++);
        queue_.push_back(std::move(job));
        changed_.notify_all();
        return true;
    }

    bool Close(int64_t, std::string& error) override {
        // Once the workers are joined, error_ can be read without the lock.
        StopWorkers();
        error = error_;
        return error_.empty();
    }

private:
    struct Job {
        pc::Frame frame;
        std::string path;
    };

    void StartWorkers() {
        // hardware_concurrency may return 0, which gives 1 worker; 6 gives 3, and 16 gives 4.
        const unsigned count = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
        // Set before the threads start, as a worker that finds it false and the queue empty ends
        // at once.
        running_ = true;
        for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
    }

    void StopWorkers() {
        {
            // Changed under the lock so that a worker about to wait cannot miss it.
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        changed_.notify_all();
        for (auto& worker : workers_) worker.join();
        // Lets the destructor call this again after Close.
        workers_.clear();
    }

    void Work() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [this] { return !queue_.empty() || !running_; });
            // Reached with an empty queue only when stopping, so queued frames are written first.
            if (queue_.empty()) return;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            // Unlocked while compressing, or the workers would take turns.
            lock.unlock();
            std::string error;
            const bool ok = WritePng(job.frame, job.path, error);
            lock.lock();
            if (!ok && error_.empty()) {
                error_ = error;
                // After a failure the waiting frames are given up.
                queue_.clear();
            }
            spare_.push_back(std::move(job.frame));
            // Workers and Write wait on the same condition; waking just one could pick the wrong
            // one.
            changed_.notify_all();
        }
    }

    std::string directory_;
    uint64_t index_ = 0;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::vector<pc::Frame> spare_;
    std::string error_;   // the first failure
    bool running_ = false;
};

}  // namespace

std::unique_ptr<Writer> MakePngDirectoryWriter(const std::string& directory) {
    return std::make_unique<PngDirectoryWriter>(directory);
}

}  // namespace host::record
