// page_drive.h -- the page's drive: files in memory, answering the file calls (open, read, stat, readdir)
//
// In the page the show's file calls (pc/virtual/dos_files.cpp, through the C
// library) end here (page_syscalls.cpp), not in emscripten's JavaScript file
// system, whose start alone took some 5 ms before the page's first frame.
// One folder, the root, holds the files; "", ".", "/" and "./" name it. Each
// call answers as the system call does: a result, or minus an errno value.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class PageDrive {
public:
    static constexpr int kFirstFd = 3;   // 0 to 2 are the standard streams

    // open(2): O_RDONLY, O_WRONLY, O_RDWR, O_CREAT, O_EXCL, O_TRUNC, O_APPEND
    // and O_DIRECTORY; the lowest descriptor free.
    int Open(std::string_view path, int flags, unsigned mode);
    int Close(int fd);
    int64_t Read(int fd, uint8_t* into, size_t bytes);
    int64_t Write(int fd, const uint8_t* from, size_t bytes);
    // lseek(2); in the folder the position counts entries.
    int64_t Seek(int fd, int64_t offset, int whence);
    int Stat(std::string_view path, struct stat& st) const;
    int StatOpen(int fd, struct stat& st) const;
    // getdents64(2): whole dirent records of the folder open as fd, from
    // where the last call ended ("." and ".." first); 0 at the end.
    int64_t ReadEntries(int fd, uint8_t* into, size_t bytes);
    // The flags the descriptor was opened with, or -EBADF.
    int Flags(int fd) const;
    // Whether a path names the folder (0), a file (1), or minus an errno value.
    int Kind(std::string_view path) const;

private:
    struct Node {
        std::vector<uint8_t> bytes;
        unsigned mode;
        uint64_t inode;
    };
    struct OpenNode {
        std::shared_ptr<Node> file;   // nullptr: the folder
        int flags;
        uint64_t position;
    };
    // The name a path gives in the root ("" for the root itself), or minus an errno value.
    int NameOf(std::string_view path, std::string& name) const;
    OpenNode* Opened(int fd);
    const OpenNode* Opened(int fd) const;

    std::map<std::string, std::shared_ptr<Node>, std::less<>> files_;
    std::vector<std::optional<OpenNode>> open_;   // by fd - kFirstFd
    uint64_t next_inode_ = 2;                     // 1: the root
};

}  // namespace host
