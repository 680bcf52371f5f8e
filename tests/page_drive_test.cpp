// page_drive_test.cpp -- the page's drive: files in memory answering the file calls as the system does
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/web/page_drive.h"

namespace {

using Bytes = std::vector<uint8_t>;

int Put(host::PageDrive& drive, const char* path, const Bytes& bytes) {
    const int fd = drive.Open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    EXPECT_GE(fd, host::PageDrive::kFirstFd);
    EXPECT_EQ(drive.Write(fd, bytes.data(), bytes.size()), int64_t(bytes.size()));
    return drive.Close(fd);
}

Bytes ReadAt(host::PageDrive& drive, int fd, int64_t at, size_t bytes) {
    EXPECT_EQ(drive.Seek(fd, at, SEEK_SET), at);
    Bytes got(bytes);
    const int64_t n = drive.Read(fd, got.data(), got.size());
    got.resize(n < 0 ? 0 : size_t(n));
    return got;
}

std::vector<std::string> Entries(host::PageDrive& drive, int fd, size_t buffer) {
    std::vector<std::string> names;
    std::vector<uint8_t> records(buffer);
    for (;;) {
        const int64_t n = drive.ReadEntries(fd, records.data(), records.size());
        if (n <= 0) break;
        for (int64_t at = 0; at < n;) {
            dirent entry;
            std::memcpy(&entry, records.data() + at, sizeof entry);
            names.push_back(std::string(entry.d_name) + (entry.d_type == DT_DIR ? "/" : ""));
            at += entry.d_reclen;
        }
    }
    return names;
}

// The show file as the page puts it on the drive and the DOS calls read it:
// by every name of the root, from any position, past its end too (a damaged
// base reads nothing, as natively).
TEST(PageDrive, AFileWrittenReadsBackFromAnyPositionByEveryNameOfTheRoot) {
    host::PageDrive drive;
    const Bytes show = {'M', 'Z', 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(Put(drive, "./velmora.EXE", show), 0);
    for (const char* name : {"velmora.EXE", "./velmora.EXE", "/velmora.EXE", ".//./velmora.EXE", "../velmora.EXE"}) {
        SCOPED_TRACE(name);
        struct stat st;
        ASSERT_EQ(drive.Stat(name, st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_NE(st.st_mode & S_IWUSR, 0u);   // DOS reads a file without write bits as read-only
        EXPECT_EQ(st.st_size, off_t(show.size()));
    }
    const int fd = drive.Open("./velmora.EXE", O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    ASSERT_GE(fd, host::PageDrive::kFirstFd);
    struct stat opened;
    ASSERT_EQ(drive.StatOpen(fd, opened), 0);
    EXPECT_TRUE(S_ISREG(opened.st_mode));
    EXPECT_EQ(opened.st_size, off_t(show.size()));
    EXPECT_EQ(ReadAt(drive, fd, 0, 4), (Bytes{'M', 'Z', 1, 2}));
    EXPECT_EQ(ReadAt(drive, fd, 7, 100), (Bytes{6, 7, 8}));
    EXPECT_EQ(ReadAt(drive, fd, 10, 4), Bytes{});
    EXPECT_EQ(ReadAt(drive, fd, 0xFFFFFFFFLL, 4), Bytes{});
    EXPECT_EQ(drive.Seek(fd, -3, SEEK_END), 7);
    EXPECT_EQ(drive.Seek(fd, 1, SEEK_CUR), 8);
    EXPECT_EQ(drive.Close(fd), 0);
}

// A new show replaces the file: a shorter one leaves nothing of the longer
// behind, and a descriptor still open reads the new bytes.
TEST(PageDrive, RewritingAFileReplacesItsBytes) {
    host::PageDrive drive;
    ASSERT_EQ(Put(drive, "velmora.EXE", Bytes(100, 0xAA)), 0);
    const int fd = drive.Open("velmora.EXE", O_RDONLY, 0);
    ASSERT_EQ(Put(drive, "velmora.EXE", Bytes{1, 2, 3}), 0);
    struct stat st;
    ASSERT_EQ(drive.Stat("velmora.EXE", st), 0);
    EXPECT_EQ(st.st_size, 3);
    EXPECT_EQ(ReadAt(drive, fd, 0, 100), (Bytes{1, 2, 3}));
    // Writes past the end leave zeros between; O_APPEND writes at the end.
    const int writer = drive.Open("velmora.EXE", O_WRONLY | O_APPEND, 0);
    EXPECT_EQ(drive.Write(writer, Bytes{9}.data(), 1), 1);
    const int at = drive.Open("velmora.EXE", O_WRONLY, 0);
    EXPECT_EQ(drive.Seek(at, 6, SEEK_SET), 6);
    EXPECT_EQ(drive.Write(at, Bytes{7}.data(), 1), 1);
    EXPECT_EQ(ReadAt(drive, fd, 0, 100), (Bytes{1, 2, 3, 9, 0, 0, 7}));
}

// The folder as opendir, readdir and rewinddir see it: ".", "..", then the
// files, whole records only, however small the buffer.
TEST(PageDrive, TheFolderListsItsFilesInWholeRecords) {
    host::PageDrive drive;
    ASSERT_EQ(Put(drive, "velmora.EXE", Bytes{1}), 0);
    ASSERT_EQ(Put(drive, "OTHER.DAT", Bytes{}), 0);
    for (const char* root : {"", ".", "/", "./", ".."}) {
        SCOPED_TRACE(root);
        struct stat st;
        if (*root == '\0') {
            EXPECT_EQ(drive.Stat(root, st), -ENOENT);   // as stat("") answers
            continue;
        }
        ASSERT_EQ(drive.Stat(root, st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(drive.Kind(root), 0);
    }
    const std::vector<std::string> all = {"./", "../", "OTHER.DAT", "velmora.EXE"};
    for (const size_t buffer : {sizeof(dirent), 2 * sizeof(dirent) + 10, size_t(32768)}) {
        SCOPED_TRACE(buffer);
        const int fd = drive.Open("./", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        ASSERT_GE(fd, host::PageDrive::kFirstFd);
        EXPECT_EQ(Entries(drive, fd, buffer), all);
        EXPECT_EQ(drive.Seek(fd, 0, SEEK_SET), 0);   // rewinddir
        EXPECT_EQ(Entries(drive, fd, buffer), all);
        EXPECT_EQ(drive.ReadEntries(fd, nullptr, sizeof(dirent) - 1), 0);   // at the end: nothing more
        EXPECT_EQ(drive.Seek(fd, 0, SEEK_SET), 0);
        uint8_t small[sizeof(dirent) - 1];
        EXPECT_EQ(drive.ReadEntries(fd, small, sizeof small), -EINVAL);
        EXPECT_EQ(drive.Close(fd), 0);
    }
}

TEST(PageDrive, FailingCallsAnswerAsTheSystemDoes) {
    host::PageDrive drive;
    ASSERT_EQ(Put(drive, "velmora.EXE", Bytes{1, 2}), 0);
    struct Case {
        const char* path;
        int flags;
        int error;
    };
    const std::string long_name(256, 'a');
    const Case opens[] = {
        {"missing.txt", O_RDONLY, ENOENT},
        {"VELMORA.EXE", O_RDONLY, ENOENT},   // names keep their case: DOS matches them itself
        {"velmora.EXE/x", O_RDONLY, ENOTDIR},
        {"nodir/velmora.EXE", O_RDONLY, ENOENT},
        {"", O_RDONLY, ENOENT},
        {".", O_WRONLY, EISDIR},
        {"/", O_RDONLY | O_CREAT, EISDIR},
        {"velmora.EXE", O_WRONLY | O_CREAT | O_EXCL, EEXIST},
        {"velmora.EXE", O_RDONLY | O_DIRECTORY, ENOTDIR},
        {"new", O_RDONLY | O_CREAT | O_DIRECTORY, EINVAL},
        {long_name.c_str(), O_RDONLY, ENAMETOOLONG},
    };
    for (const Case& c : opens) {
        SCOPED_TRACE(std::string(c.path).substr(0, 20));
        EXPECT_EQ(drive.Open(c.path, c.flags, 0666), -c.error);
        struct stat st;
        if (!(c.flags & O_CREAT) && c.error != EISDIR && !(c.flags & O_DIRECTORY)) {
            EXPECT_EQ(drive.Stat(c.path, st), -c.error);
        }
    }
    uint8_t byte = 0;
    const int reader = drive.Open("velmora.EXE", O_RDONLY, 0);
    const int writer = drive.Open("velmora.EXE", O_WRONLY, 0);
    const int folder = drive.Open(".", O_RDONLY, 0);
    EXPECT_EQ(drive.Write(reader, &byte, 1), -EBADF);
    EXPECT_EQ(drive.Read(writer, &byte, 1), -EBADF);
    EXPECT_EQ(drive.Read(folder, &byte, 1), -EISDIR);
    EXPECT_EQ(drive.Write(folder, &byte, 1), -EBADF);
    EXPECT_EQ(drive.ReadEntries(reader, &byte, 1), -ENOTDIR);
    EXPECT_EQ(drive.Seek(reader, -1, SEEK_SET), -EINVAL);
    EXPECT_EQ(drive.Seek(reader, -3, SEEK_END), -EINVAL);
    EXPECT_EQ(drive.Seek(reader, 0, 7), -EINVAL);
    EXPECT_EQ(drive.Flags(writer), O_WRONLY);
    // Closed, never opened, or a standard stream's number: no such descriptor here.
    EXPECT_EQ(drive.Close(reader), 0);
    for (const int fd : {reader, 0, 2, 99, -1}) {
        SCOPED_TRACE(fd);
        struct stat st;
        EXPECT_EQ(drive.Read(fd, &byte, 1), -EBADF);
        EXPECT_EQ(drive.Close(fd), -EBADF);
        EXPECT_EQ(drive.StatOpen(fd, st), -EBADF);
        EXPECT_EQ(drive.Flags(fd), -EBADF);
    }
    // The lowest number free is the next one given.
    EXPECT_EQ(drive.Open("velmora.EXE", O_RDONLY, 0), reader);
}

}  // namespace
