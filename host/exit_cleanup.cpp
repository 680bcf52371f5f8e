// exit_cleanup.cpp -- the signal handlers and the fixed tables they read
//
// A handler may run on any thread at any moment, so it reads only fixed
// arrays through atomics and calls only async-signal-safe functions (kill,
// waitpid, unlink, sigaction, raise). A path is written before its slot is
// marked live, and a file is removed before its slot is released.
#include "host/exit_cleanup.h"

#include <signal.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace host {
namespace {

constexpr int kFileSlots = 16;
constexpr int kChildSlots = 4;

struct FileSlot {
    std::atomic<bool> taken{false};
    std::atomic<bool> live{false};
    char path[PATH_MAX] = {};
};

std::array<FileSlot, kFileSlots> files;
std::array<std::atomic<pid_t>, kChildSlots> children{};
std::atomic<int> interrupts{0};
std::atomic<bool> ending{false};

void RemoveHeldFiles() {
    for (auto& slot : files) {
        if (slot.live.load(std::memory_order_acquire)) unlink(slot.path);
    }
}
void (*interrupt_action)() = nullptr;

[[noreturn]] void EndBySignal(int signal_number) {
    ending.store(true);
    for (auto& child : children) {
        const pid_t pid = child.load();
        if (pid <= 0) continue;
        kill(pid, SIGKILL);
        // Reaped before its file is removed: a child still starting could create it again.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    RemoveHeldFiles();
    // A writer thread may have been between holding its name and creating
    // the file: once more after it has had the time to, or to see the end.
    const timespec pause = {0, 20'000'000};
    nanosleep(&pause, nullptr);
    RemoveHeldFiles();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

void OnSignal(int signal_number) {
    if (signal_number == SIGINT && interrupts.fetch_add(1) == 0 && interrupt_action) {
        interrupt_action();
        return;
    }
    EndBySignal(signal_number);
}

}  // namespace

int HoldHiddenFile(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kFileSlots; ++i) {
        FileSlot& slot = files[size_t(i)];
        bool expected = false;
        if (!slot.taken.compare_exchange_strong(expected, true)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.live.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

bool ProcessEnding() { return ending.load(); }

void ReleaseHiddenFile(int slot) {
    if (slot < 0 || slot >= kFileSlots) return;
    files[size_t(slot)].live.store(false, std::memory_order_release);
    files[size_t(slot)].taken.store(false);
}

void HoldChild(pid_t pid) {
    for (auto& child : children) {
        pid_t expected = 0;
        if (child.compare_exchange_strong(expected, pid)) return;
    }
}

void ReleaseChild(pid_t pid) {
    for (auto& child : children) {
        pid_t expected = pid;
        if (child.compare_exchange_strong(expected, 0)) return;
    }
}

void InstallSignalHandlers(void (*on_interrupt)()) {
    interrupt_action = on_interrupt;
    interrupts.store(0);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // While one handler runs the others wait: the cleanup runs once.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    // A write beyond the file size limit (ulimit -f) then fails with EFBIG, as
    // a full disk does, and its hidden file goes, instead of the process.
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace host
