// output_names.cpp -- links followed, hidden files of writers gone, devices opened
#include "host/common/output_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace host {

// The last slash decides: "out/a.png" gives "out". A slash at index 0 needs its own case, because
// cutting "/a.png" there would leave an empty name instead of the root.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string OutputTarget(const std::string& path) {
    std::string name = path;
    // The bound ends a loop of links, which would otherwise be followed forever; the name reached
    // by then is used.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        std::string to(PATH_MAX, '\0');
        const ssize_t n = readlink(name.c_str(), to.data(), to.size());
        if (n <= 0) break;
        to.resize(size_t(n));
        // A relative link counts from the folder that holds the link, not from the working
        // directory.
        name = to.starts_with('/') ? to : FolderOf(name) + "/" + to;
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(name, ec);
    return ec ? name : absolute.lexically_normal().string();
}

void RemoveFilesOfWritersGone(const std::string& folder, std::string_view prefix) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix)) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.data() + prefix.size(), &end, 10);
        // With the prefix taken off, "123-abc" parses as 123 with end on the dash. Text without a
        // leading number gives 0 and is passed over.
        if (pid <= 0 || *end != '-' || pid == getpid()) continue;
        // Signal 0 only asks whether the process exists. ESRCH alone proves it gone; EPERM means
        // it runs under another user, so its file stays.
        if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) unlink((folder + "/" + std::string(name)).c_str());
    }
    closedir(dir);
}

int OpenDevice(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace host
