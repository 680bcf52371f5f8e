// pending_file.cpp -- a file put in its place only when complete
#include "host/pending_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "host/exit_cleanup.h"

namespace host {

namespace {

constexpr char kHiddenPrefix[] = ".velmora-";

}  // namespace

void RemoveAbandonedFiles(const std::string& folder) {
    static std::mutex lock;
    static std::set<std::string> cleaned;
    {
        std::lock_guard guard(lock);
        if (!cleaned.insert(folder).second) return;
    }
    RemoveFilesOfWritersGone(folder, kHiddenPrefix);
}

int PendingFile::Create(std::string& error) {
    Discard();
    const std::string target = OutputTarget(path_);
    const std::string dir = FolderOf(target) + "/";
    const std::string name = target.substr(target.rfind('/') + 1);
    RemoveAbandonedFiles(FolderOf(target));
    const size_t dot = name.rfind('.');
    // The extension stays last, for whatever looks at the name (ffmpeg picks its muxer by it).
    const std::string suffix = dot == std::string::npos ? "" : name.substr(dot);
    // open() with O_EXCL rather than mkstemp, whose files are private: an output is not.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t seed = uint64_t(getpid()) * 0x9E3779B97F4A7C15ull ^
                    uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    uint64_t(reinterpret_cast<uintptr_t>(this));
    std::string temp;
    int fd = -1;
    int slot = -1;
    int failure = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::string tag;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            tag += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
        }
        temp = dir + kHiddenPrefix + std::to_string(getpid()) + "-" + tag + suffix;
        // Held before it exists: a signal handler running on another thread
        // meanwhile removes it too. Once the process is ending, nothing new is made.
        slot = HoldHiddenFile(temp);
        fd = ProcessEnding() ? -1 : open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        failure = ProcessEnding() ? EINTR : errno;
        if (fd >= 0 && ProcessEnding()) {
            close(fd);
            unlink(temp.c_str());
            fd = -1;
        }
        if (fd < 0) ReleaseHiddenFile(slot);
        if (fd < 0 && failure != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot write " + path_ + ": " + std::strerror(failure);
        return -1;
    }
    temp_ = temp;
    slot_ = slot;
    return fd;
}

bool PendingFile::Commit(std::string& error, bool replace) {
    if (temp_.empty()) return true;
    const std::string target = OutputTarget(path_);
    const int moved = replace ? rename(temp_.c_str(), target.c_str())
                              : renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (moved != 0) {
        const int saved = errno;
        error = "cannot write " + path_ + ": " + std::strerror(saved);
        if (!(saved == EEXIST && !replace)) Discard();
        return false;
    }
    ReleaseHiddenFile(slot_);
    slot_ = -1;
    temp_.clear();
    return true;
}

void PendingFile::Discard() {
    if (temp_.empty()) return;
    unlink(temp_.c_str());
    ReleaseHiddenFile(slot_);
    slot_ = -1;
    temp_.clear();
}

}  // namespace host
