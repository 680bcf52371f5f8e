// dos_files.cpp -- DOS file handles on the host file system, and the run time's file layer
//
// The drive's root is a host folder the machine is given; names are matched
// without regard to case, as DOS does, and never reach above that folder. The
// program's own file may be mapped: its name at the root opens a host file
// given with the drive (the running executable, whatever its name). The open is access mode 2 (read and write), but no file is ever
// written: writability is checked from the permission bits and the file
// system, and the host file is opened read-only (the program file is the
// running executable, which Linux will not open for writing).
//
// DOS codes: 2 file not found, 3 path not found, 4 too many open files,
// 5 access denied, 6 invalid handle; run-time codes 100 short read, 103 file
// not open; critical errors 152 drive not ready, 161 read fault, 162 general
// failure.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/virtual/host_memory.h"
#include "pc/virtual/private/clock.h"
#include "pc/virtual/private/costs.h"
#include "pc/virtual/private/keyboard.h"
#include "pc/virtual/private/runtime.h"

namespace pc {
namespace {

constexpr int kFirstHandle = 5;          // 0-4: the standard devices
constexpr int kHandles = 20;             // per process, so 15 files

struct OpenFile {
    int fd = -1;
    uint32_t position = 0;
    int64_t host_offset = 0;    // the host file's offset, where the last read left it; -1: not known
};

struct Files {
    std::array<OpenFile, kHandles> handles{};
    uint16_t in_out_res = 0;
};

Files files;

// Small reads are served from one host read of kAheadBytes, as DOS's own
// buffers serve them: a picture's header, palette and descriptor then cost
// one host call, not three. It holds bytes [at, at + count) of the file of
// one handle (-1: none), until that handle closes.
constexpr uint32_t kAheadBytes = 4096;
struct ReadAhead {
    int handle = -1;
    uint32_t at = 0;
    uint32_t count = 0;
    uint8_t bytes[kAheadBytes];
};

ReadAhead ahead;

struct Drive {
    std::string root = "./";          // the host folder, ending in a slash
    std::string program_file;         // a DOS name at the root ...
    std::string program_path;         // ... and the host file it opens; empty: none
};

Drive drive;

struct ErrnoCode {
    int error;
    uint16_t code;
};
constexpr ErrnoCode kOpenErrors[] = {
    {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3}, {EMFILE, 4}, {ENFILE, 4},
    {EACCES, 5}, {EPERM, 5}, {EROFS, 5}, {EISDIR, 5}, {ETXTBSY, 5}, {ENXIO, 152},
    {ENODEV, 152}, {ENOMEDIUM, 152}, {EIO, 162},
};

uint16_t OpenErrorCode(int error) {
    for (const auto& e : kOpenErrors) {
        if (e.error == error) return e.code;
    }
    return 162;
}

uint16_t ReadErrorCode(int error) { return error == EIO ? 161 : 162; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// A host file opened for reading, its stat in `known`; -1 where either
// fails. Nonblocking: a FIFO's open would wait for a writer, where no
// --until reaches.
int OpenForReading(const std::string& path, std::optional<struct stat>& known) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    known = st;
    return fd;
}

// The entry of `dir` whose name matches `name` without regard to case; an
// exact match first (its stat in `exact`), else the first in sorted order.
// With `opened`, an exact match is opened for reading where it can be, and
// *opened is its descriptor (else -1): what the open file answers takes no
// further walk of the path.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& name,
                                     std::optional<struct stat>* exact = nullptr, int* opened = nullptr) {
    if (opened && (*opened = OpenForReading(dir + name, *exact)) >= 0) return name;
    struct stat st;
    if (::stat((dir + name).c_str(), &st) == 0) {
        if (exact) *exact = st;
        return name;
    }
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return std::nullopt;
    std::vector<std::string> matches;
    while (dirent* e = ::readdir(d)) {
        if (SameIgnoringCase(e->d_name, name)) matches.emplace_back(e->d_name);
    }
    ::closedir(d);
    if (matches.empty()) return std::nullopt;
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

// The host path of a DOS name, or the DOS error code; `known`: its stat,
// where finding it took one. With `opened`: the file opened for reading
// where FindEntry could (*opened, else -1; its stat in `known`).
uint16_t ResolveName(const std::string& dos_name, std::string& host_path, std::optional<struct stat>& known,
                     int* opened = nullptr) {
    if (opened) *opened = -1;
    std::string name = dos_name;
    if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);   // the one drive
    std::vector<std::string> parts;
    std::string part;
    for (char c : name) {
        if (c == '\\' || c == '/') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    if (parts.back().empty()) return parts.size() == 1 ? 2 : 3;
    std::vector<std::string> resolved;   // below the drive's root
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p.empty() && i == 0) continue;   // a leading backslash: the root
        if (p.empty() || p == ".") continue;
        if (p == "..") {
            if (resolved.empty()) return 3;
            resolved.pop_back();
            continue;
        }
        std::string dir = drive.root;
        for (const auto& r : resolved) dir += r + "/";
        const auto found = FindEntry(dir, p);
        struct stat st;
        if (!found || ::stat((dir + *found).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 3;
        resolved.push_back(*found);
    }
    std::string dir = drive.root;
    for (const auto& r : resolved) dir += r + "/";
    const std::string& last = parts.back();
    if (last == "." || last == "..") return 5;
    if (resolved.empty() && !drive.program_path.empty() && SameIgnoringCase(last, drive.program_file)) {
        host_path = drive.program_path;
        if (opened) *opened = OpenForReading(host_path, known);
        return 0;
    }
    const auto found = FindEntry(dir, last, &known, opened);
    if (!found) return 2;
    host_path = dir + *found;
    return 0;
}

// Whether the file system under an open file takes no writes (the whole
// file system, or a read-only mount of it).
bool OnReadOnlyMount(int fd) {
#ifdef SYS_faccessat2
    // A write check asks the mount without counting the file system's free
    // blocks, as statvfs does. It answers "read-only" or "writable" only
    // where we may write the file; else (or without the call) statvfs.
    if (::syscall(SYS_faccessat2, fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0) return false;
    if (errno == EROFS) return true;
#endif
    struct statvfs vfs;
    return ::fstatvfs(fd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
}

// What DOS does for an open in access mode 2.
uint16_t OpenReadWrite(const std::string& dos_name, int& fd) {
    std::string path;
    std::optional<struct stat> known;
    int opened = -1;
    if (const uint16_t code = ResolveName(dos_name, path, known, &opened)) return code;
    if (opened >= 0) {
        // The checks below, asked of the open file; each refusal is code 5.
        const mode_t mode = known->st_mode;
        if (S_ISREG(mode) && (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && !OnReadOnlyMount(opened)) {
            fd = opened;
            return 0;
        }
        ::close(opened);
        return 5;
    }
    struct stat st;
    if (known) {
        st = *known;
    } else if (::stat(path.c_str(), &st) != 0) {
        return OpenErrorCode(errno);
    }
    if (S_ISDIR(st.st_mode)) return 5;
    // DOS's read-only attribute is the write permission bits, whoever runs us.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return 5;
    struct statvfs vfs;
    if (::statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) return 5;
    // Only a plain file: a FIFO or a device would block the read on the
    // host, where no --until reaches.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return OpenErrorCode(errno);
    struct stat file;
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
        ::close(fd);
        fd = -1;
        return 5;
    }
    return 0;
}

OpenFile* HandleOf(const File& file, uint16_t& error) {
    if (file.handle < 0) {
        error = 103;
        return nullptr;
    }
    if (file.handle < kFirstHandle || file.handle >= kHandles || files.handles[size_t(file.handle)].fd < 0) {
        error = 6;
        return nullptr;
    }
    return &files.handles[size_t(file.handle)];
}

// The open file of a handle; else nullptr, the I/O status set to HandleOf's code.
OpenFile* OpenHandleOf(const File& file) {
    uint16_t error = 0;
    OpenFile* open_file = HandleOf(file, error);
    if (!open_file) files.in_out_res = error;
    return open_file;
}

void CloseHandle(File& file) {
    if (ahead.handle == file.handle) ahead.handle = -1;
    OpenFile& open_file = files.handles[size_t(file.handle)];
    ::close(open_file.fd);
    open_file = OpenFile{};
    file.handle = -1;
}

}  // namespace

void detail::FilesReset() {
    for (auto& f : files.handles) {
        if (f.fd >= 0) ::close(f.fd);
    }
    files = Files{};
    ahead.handle = -1;
}

void detail::DriveReset(const std::string& root, const std::string& program_file, const std::string& program_path) {
    drive.root = root.empty() ? "./" : root.back() == '/' ? root : root + "/";
    drive.program_file = program_file;
    drive.program_path = program_path;
}

void Reset(File& file, uint16_t record_size) {
    if (files.in_out_res != 0) return;
    detail::Spend(detail::cost::kFileOpenNs);
    detail::CheckCtrlCAtDos();
    if (file.handle >= 0) {
        uint16_t error = 0;
        if (HandleOf(file, error)) CloseHandle(file);
        file.handle = -1;
    }
    int slot = -1;
    for (int h = kFirstHandle; h < kHandles; ++h) {
        if (files.handles[size_t(h)].fd < 0) {
            slot = h;
            break;
        }
    }
    if (slot < 0) {
        files.in_out_res = 4;
        return;
    }
    int fd = -1;
    if (file.name_too_long) {
        files.in_out_res = 3;
        return;
    }
    if (const uint16_t code = OpenReadWrite(file.name, fd)) {
        files.in_out_res = code;
        return;
    }
    files.handles[size_t(slot)] = OpenFile{fd, 0};
    file.handle = slot;
    file.record_size = record_size == 0 ? 128 : record_size;
}

void Seek(File& file, int32_t record) {
    if (files.in_out_res != 0) return;
    OpenFile* open_file = OpenHandleOf(file);
    if (!open_file) return;
    detail::Spend(detail::cost::kFileSeekNs);
    detail::CheckCtrlCAtDos();
    // DOS takes the position as an unsigned 32-bit number.
    open_file->position = uint32_t(record) * file.record_size;
}

namespace {

void ReadRecords(File& file, void* buffer, uint16_t count, uint16_t* records_read) {
    if (records_read) *records_read = 0;
    if (files.in_out_res != 0) return;
    OpenFile* open_file = OpenHandleOf(file);
    if (!open_file) return;
    const uint32_t wanted = uint32_t(count) * file.record_size;
    detail::Spend(detail::cost::kFileReadNs + detail::cost::kFileReadKbNs * (wanted / 1024));
    detail::CheckCtrlCAtDos();
    if (wanted > 0 && buffer == nullptr) {
        files.in_out_res = 162;
        return;
    }
    uint32_t got = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    // lseek and read, not pread: the page's pread takes the position as a
    // signed 32-bit number, so that one from 2 GiB on (a damaged base of
    // FFFFFFFFh) fails there where natively it reads the end of the file.
    // A read that goes on where the last one ended needs no seek.
    static_assert(sizeof(off_t) == 8, "DOS positions reach 4 GiB");
    auto seek = [&](uint64_t to) {
        if (open_file->host_offset == int64_t(to)) return true;
        open_file->host_offset = -1;
        return ::lseek(open_file->fd, off_t(to), SEEK_SET) >= 0;
    };
    const int handle = file.handle;
    const uint64_t position = open_file->position;
    if (wanted > 0 && wanted < kAheadBytes &&
        !(ahead.handle == handle && position >= ahead.at && position + wanted <= uint64_t(ahead.at) + ahead.count)) {
        // A failed read ahead leaves the read itself to fail or not, as it would have.
        ahead.handle = -1;
        if (seek(position)) {
            ssize_t n;
            do {
                n = ::read(open_file->fd, ahead.bytes, kAheadBytes);
            } while (n < 0 && errno == EINTR);
            if (n >= 0) {
                ahead.handle = handle;
                ahead.at = uint32_t(position);
                ahead.count = uint32_t(n);
                open_file->host_offset = int64_t(position) + n;
            }
        }
    }
    if (ahead.handle == handle && position >= ahead.at && position < uint64_t(ahead.at) + ahead.count) {
        const uint32_t from = uint32_t(position - ahead.at);
        got = std::min(wanted, ahead.count - from);
        std::memcpy(bytes, ahead.bytes + from, got);
    }
    const bool direct = got < wanted;
    if (direct && !seek(position + got)) {
        files.in_out_res = ReadErrorCode(errno);
        return;
    }
    while (got < wanted) {
        const ssize_t n = ::read(open_file->fd, bytes + got, wanted - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            open_file->host_offset = -1;
            files.in_out_res = ReadErrorCode(errno);
            return;
        }
        if (n == 0) break;
        got += uint32_t(n);
    }
    if (direct) open_file->host_offset = int64_t(position) + got;   // 64-bit: past a wrapped position
    open_file->position += got;
    const uint16_t records = uint16_t(got / file.record_size);
    if (records_read) {
        *records_read = records;
    } else if (records < count) {
        files.in_out_res = 100;
    }
}

}  // namespace

void BlockRead(File& file, void* buffer, uint16_t count) { ReadRecords(file, buffer, count, nullptr); }

void BlockRead(File& file, void* buffer, uint16_t count, uint16_t& records_read) {
    ReadRecords(file, buffer, count, &records_read);
}

void BlockRead(File& file, FarPtr buffer, uint16_t count, uint16_t& records_read) {
    const uint32_t bytes = uint32_t(count) * file.record_size;
    if (file.handle >= 0 && uint32_t(buffer.offset) + bytes > 0x10000) {
        std::fprintf(stderr, "velmora: BlockRead of %u bytes at %04X:%04X runs past the end of its segment\n",
                     unsigned(bytes), unsigned(buffer.segment), unsigned(buffer.offset));
        std::abort();
    }
    ReadRecords(file, WritePtr(buffer, bytes), count, &records_read);
}

void Close(File& file) {
    if (files.in_out_res != 0) return;
    if (!OpenHandleOf(file)) return;
    detail::Spend(detail::cost::kFileCloseNs);
    detail::CheckCtrlCAtDos();
    CloseHandle(file);
}

uint16_t IOResult() {
    const uint16_t code = files.in_out_res;
    files.in_out_res = 0;
    return code;
}

void IOCheck(const char* place) {
    if (files.in_out_res == 0) return;
    const uint16_t code = files.in_out_res;
    files.in_out_res = 0;
    RunError(uint8_t(code), place);
}

}  // namespace pc
