// pending_file.cpp -- a file put in its place only when complete
#include "host/pending_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "host/exit_cleanup.h"

namespace host {

int PendingFile::Create(std::string& error) {
    Discard();
    const size_t slash = path_.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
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
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::string tag;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            tag += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
        }
        temp = dir + ".velmora-" + tag + suffix;
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        return -1;
    }
    temp_ = temp;
    slot_ = HoldHiddenFile(temp_);
    return fd;
}

bool PendingFile::Commit(std::string& error, bool replace) {
    if (temp_.empty()) return true;
    const int moved = replace ? rename(temp_.c_str(), path_.c_str())
                              : renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE);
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
