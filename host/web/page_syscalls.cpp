// page_syscalls.cpp -- the C library's file calls in the page, answered by its drive (page_drive.h)
//
// Built only with emscripten, linked with -sFILESYSTEM=0: these definitions
// take the place of the JavaScript system calls the library would import.
// Standard output and error go to the page a line at a time, as emscripten's
// terminal gives them (Module.print, Module.printErr); a NUL byte is dropped.
#include <emscripten.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <wasi/api.h>

#include <cerrno>
#include <string>

#include "host/web/page_drive.h"

namespace {

host::PageDrive& Drive() {
    static host::PageDrive drive;
    return drive;
}

bool Standard(long fd) { return fd >= 0 && fd < host::PageDrive::kFirstFd; }

// clang-format off
EM_JS(void, PagePrintLine, (int fd, const char* text, int length), {
    (fd === 1 ? out : err)(UTF8ToString(text, length));
});
// clang-format on

void Print(int fd, const uint8_t* bytes, size_t length) {
    static std::string lines[3];
    std::string& line = lines[fd];
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] == '\n') {
            PagePrintLine(fd, line.data(), int(line.size()));
            line.clear();
        } else if (bytes[i] != 0) {
            line += char(bytes[i]);
        }
    }
}

// A system call's answer as WASI gives it: an error number, the result apart.
__wasi_errno_t Wasi(int64_t result, __wasi_size_t* size) {
    if (result < 0) return __wasi_errno_t(-result);
    if (size) *size = __wasi_size_t(result);
    return 0;
}

// One answer for the drive, whether asked by path or of an open file.
long DriveStatfs(long size, long buf) {
    if (size_t(size) < sizeof(struct statfs)) return -EINVAL;
    auto& fs = *reinterpret_cast<struct statfs*>(buf);
    fs = {};
    fs.f_bsize = fs.f_frsize = 4096;
    fs.f_blocks = 1'000'000;
    fs.f_bfree = fs.f_bavail = 500'000;
    fs.f_namelen = 255;
    return 0;   // f_flags 0: written to
}

}  // namespace

extern "C" {

long __syscall_open(long path, long flags, ...) {
    unsigned mode = 0;
    if (flags & O_CREAT) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, unsigned);
        va_end(rest);
    }
    return Drive().Open(reinterpret_cast<const char*>(path), int(flags), mode);
}

long __syscall_stat64(long path, long buf) {
    return Drive().Stat(reinterpret_cast<const char*>(path), *reinterpret_cast<struct stat*>(buf));
}

long __syscall_lstat64(long path, long buf) { return __syscall_stat64(path, buf); }

long __syscall_fstat64(long fd, long buf) {
    auto& st = *reinterpret_cast<struct stat*>(buf);
    if (Standard(fd)) {
        st = {};
        st.st_mode = S_IFCHR | 0666;
        st.st_nlink = 1;
        return 0;
    }
    return Drive().StatOpen(int(fd), st);
}

long __syscall_fstatat64(long dirfd, long path, long buf, long flags) {
    const char* name = reinterpret_cast<const char*>(path);
    if ((flags & AT_EMPTY_PATH) && *name == '\0') return __syscall_fstat64(dirfd, buf);
    // One folder: a relative path is in it, from the working folder or from the folder open as dirfd.
    if (*name != '/' && dirfd != AT_FDCWD) {
        const int open_flags = Drive().Flags(int(dirfd));
        if (open_flags < 0) return Standard(dirfd) ? -ENOTDIR : open_flags;
        struct stat st;
        if (Drive().StatOpen(int(dirfd), st) == 0 && !S_ISDIR(st.st_mode)) return -ENOTDIR;
    }
    return __syscall_stat64(path, buf);
}

long __syscall_getdents64(long fd, long dirp, long count) {
    return long(Drive().ReadEntries(int(fd), reinterpret_cast<uint8_t*>(dirp), size_t(count)));
}

long __syscall_statfs64(long path, long size, long buf) {
    if (const int kind = Drive().Kind(reinterpret_cast<const char*>(path)); kind < 0) return kind;
    return DriveStatfs(size, buf);
}

long __syscall_fstatfs64(long fd, long size, long buf) {
    if (const int flags = Drive().Flags(int(fd)); flags < 0) return flags;
    return DriveStatfs(size, buf);
}

long __syscall_fcntl64(long fd, long cmd, ...) {
    if (!Standard(fd) && Drive().Flags(int(fd)) < 0) return -EBADF;
    switch (cmd) {
    case F_GETFD:
    case F_SETFD:
    case F_SETFL:
        return 0;
    case F_GETFL:
        return Standard(fd) ? (fd == 0 ? O_RDONLY : O_WRONLY) : Drive().Flags(int(fd));
    default:
        return -EINVAL;
    }
}

// The standard streams are a terminal (so standard output is written a line at a time).
long __syscall_ioctl(long fd, long, ...) {
    if (Standard(fd)) return 0;
    return Drive().Flags(int(fd)) < 0 ? -EBADF : -ENOTTY;
}

__wasi_errno_t __wasi_fd_read(__wasi_fd_t fd, const __wasi_iovec_t* iovs, size_t iovs_len, __wasi_size_t* nread) {
    if (Standard(fd)) {
        *nread = 0;   // standard input is empty
        return 0;
    }
    int64_t total = 0;
    for (size_t i = 0; i < iovs_len; ++i) {
        const int64_t n = Drive().Read(int(fd), iovs[i].buf, iovs[i].buf_len);
        if (n < 0) return Wasi(n, nullptr);
        total += n;
        if (size_t(n) < iovs[i].buf_len) break;
    }
    return Wasi(total, nread);
}

__wasi_errno_t __wasi_fd_write(__wasi_fd_t fd, const __wasi_ciovec_t* iovs, size_t iovs_len,
                               __wasi_size_t* nwritten) {
    int64_t total = 0;
    for (size_t i = 0; i < iovs_len; ++i) {
        if (fd == 1 || fd == 2) {
            Print(int(fd), iovs[i].buf, iovs[i].buf_len);
            total += int64_t(iovs[i].buf_len);
            continue;
        }
        const int64_t n = Drive().Write(int(fd), iovs[i].buf, iovs[i].buf_len);
        if (n < 0) return Wasi(n, nullptr);
        total += n;
    }
    return Wasi(total, nwritten);
}

__wasi_errno_t __wasi_fd_seek(__wasi_fd_t fd, __wasi_filedelta_t offset, __wasi_whence_t whence,
                              __wasi_filesize_t* newoffset) {
    if (Standard(fd)) return __WASI_ERRNO_SPIPE;
    const int64_t at = Drive().Seek(int(fd), offset, whence);
    if (at < 0) return __wasi_errno_t(-at);
    *newoffset = __wasi_filesize_t(at);
    return 0;
}

__wasi_errno_t __wasi_fd_close(__wasi_fd_t fd) {
    if (Standard(fd)) return 0;
    return Wasi(Drive().Close(int(fd)), nullptr);
}

}  // extern "C"
