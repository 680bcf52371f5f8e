// pc_dos_test.cpp -- DOS files on the host: names, error codes, the run time's I/O status rules
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "pc_fixture.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder holding a few files, the machine's drive.
class DosFiles : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pc_dos_test_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "Data");
        Make("Velmora.exe", 300);
        Make("Data/Pic.GIF", 10);
        Make("locked.bin", 10);
        fs::permissions(dir_ / "locked.bin", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        Make("group.bin", 10);
        fs::permissions(dir_ / "group.bin", fs::perms::owner_read | fs::perms::group_write);
        fs::create_directory(dir_ / "folder");
        drive_.drive = dir_.string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    void Make(const std::string& name, int bytes, int first = 0) const {
        std::ofstream out(dir_ / name, std::ios::binary);
        for (int i = 0; i < bytes; ++i) out.put(char(first + i));
    }
    int RunFresh(const std::function<void()>& body) const { return pc_test::RunFresh(body, drive_); }
    // The status of opening `name`, on the fixture's drive or another machine.
    uint16_t OpenStatus(const std::string& name) const { return OpenStatus(name, drive_); }
    static uint16_t OpenStatus(const std::string& name, const pc::MachineConfig& config) {
        uint16_t status = 0xFFFF;
        pc_test::RunFresh([&] {
            pc::File file;
            pc::Assign(file, name.c_str());
            pc::Reset(file, 1);
            status = pc::IOResult();
            if (status == 0) {
                pc::Close(file);
                EXPECT_EQ(pc::IOResult(), 0);
            }
        }, config);
        return status;
    }

    fs::path dir_;
    pc::MachineConfig drive_ = pc_test::Config();
};

TEST_F(DosFiles, OpenMapsEachOutcomeToItsDosCode) {
    struct Case {
        const char* name;
        uint16_t status;
    };
    const Case cases[] = {
        {"Velmora.exe", 0},
        {"VELMORA.EXE", 0},           // DOS names are not case-sensitive
        {"velmora.EXE", 0},
        {"C:VELMORA.EXE", 0},
        {"\\velmora.exe", 0},         // the root is the drive's folder
        {"data\\pic.gif", 0},
        {"DATA/PIC.GIF", 0},
        {"missing.exe", 2},
        {"data\\missing.gif", 2},
        {"nodir\\velmora.exe", 3},
        {"velmora.exe\\x", 3},        // a file is no directory
        {"..\\velmora.exe", 3},       // nothing above the root
        {"locked.bin", 5},            // every write bit clear: read-only
        {"group.bin", 0},             // one write bit is enough
        {"folder", 5},                // a directory by that name
        {"FOLDER", 5},
        {"", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(OpenStatus(c.name), c.status) << '"' << c.name << '"';
    // A name is at most 79 characters, as DOS's paths: a longer one is not
    // cut to another name but refused as a path DOS cannot find.
    const std::string deep = "data\\" + std::string(74, 'a');
    Make("Data/" + std::string(74, 'a'), 3);
    EXPECT_EQ(OpenStatus(deep), 0) << deep.size();
    EXPECT_EQ(OpenStatus(deep + "b"), 3);
}

// The program's own file opens another host file, wherever that lies; only
// the name at the drive's root is mapped, and the DOS rules apply to the file.
TEST_F(DosFiles, TheProgramFileNameOpensTheFileItIsMappedTo) {
    fs::create_directory(dir_ / "elsewhere");
    Make("elsewhere/anna.bin", 20, 100);
    Make("elsewhere/locked.bin", 20, 100);
    fs::permissions(dir_ / "elsewhere/locked.bin", fs::perms(0444));
    ASSERT_EQ(mkfifo((dir_ / "elsewhere/fifo").c_str(), 0644), 0);
    struct Case {
        const char* name;
        const char* mapped_to;      // in elsewhere/; nullptr: no mapping
        uint16_t status;
        uint8_t first_byte = 0;
    };
    const Case cases[] = {
        {"velmora.EXE", "anna.bin", 0, 100},
        {"VELMORA.exe", "anna.bin", 0, 100},              // as DOS matches names
        {"C:\\velmora.exe", "anna.bin", 0, 100},
        {"data\\..\\velmora.exe", "anna.bin", 0, 100},    // still the root
        {"data\\velmora.exe", "anna.bin", 2},             // only at the root
        {"Data\\Pic.GIF", "anna.bin", 0, 0},              // other names as they are
        {"velmora.EXE", "locked.bin", 5},                 // read-only: access denied
        {"velmora.EXE", "fifo", 5},                       // not a plain file
        {"velmora.EXE", "missing.bin", 2},
        {"velmora.EXE", nullptr, 0, 0},                   // the drive's own Velmora.exe
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " -> " + (c.mapped_to ? c.mapped_to : "(none)"));
        pc::MachineConfig config = drive_;
        config.program_file = "velmora.EXE";
        if (c.mapped_to) config.program_path = (dir_ / "elsewhere" / c.mapped_to).string();
        uint16_t status = 0xFFFF;
        uint8_t first = 0xFF;
        pc_test::RunFresh([&] {
            pc::File file;
            pc::Assign(file, c.name);
            pc::Reset(file, 1);
            status = pc::IOResult();
            if (status == 0) pc::BlockRead(file, &first, 1);
        }, config);
        EXPECT_EQ(status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(first, c.first_byte);
        }
    }
}

// The file system mounted read-only is a write-protected disk to DOS: access
// denied, to whoever runs us, as it is for a file without write bits. The
// mount is a child's own, in a mount namespace of its own (root only).
bool CanMountPrivately() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(DosFiles, AReadOnlyMountRefusesAnyone) {
    if (!CanMountPrivately()) GTEST_SKIP() << "no mount namespace of our own here";
    fs::create_directory(dir_ / "elsewhere");
    Make("elsewhere/anna.bin", 20, 100);
    struct Case {
        const char* name;
        bool mapped;            // velmora.EXE opens elsewhere/anna.bin
        bool read_only;         // the drive (and elsewhere/ in it) mounted read-only
        bool other_user;        // opened as nobody, who may read the files but not write them
        uint16_t status;
    };
    const Case cases[] = {
        {"data\\pic.gif", false, false, false, 0},
        {"data\\pic.gif", false, true, false, 5},
        {"Data\\Pic.GIF", false, true, false, 5},     // the exact name as the others
        {"data\\pic.gif", false, true, true, 5},
        {"Data\\Pic.GIF", false, true, true, 5},
        {"data\\pic.gif", false, false, true, 0},     // write bits, whoever runs us
        {"velmora.EXE", true, true, false, 5},
        {"velmora.EXE", true, true, true, 5},
        {"velmora.EXE", true, false, true, 0},
        {"missing.bin", false, true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.mapped ? " (mapped)" : "") + (c.read_only ? " read-only" : "") +
                     (c.other_user ? " as nobody" : ""));
        pc::MachineConfig config = drive_;
        if (c.mapped) {
            config.program_file = "velmora.EXE";
            config.program_path = (dir_ / "elsewhere" / "anna.bin").string();
        }
        const std::string dir = dir_.string();
        auto open_there = [&] {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(90);
            if (c.read_only && (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
                                ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)) {
                ::_exit(91);
            }
            if (c.other_user && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(92);
            ::_exit(OpenStatus(c.name, config));
        };
        EXPECT_EXIT(open_there(), testing::ExitedWithCode(c.status), "");
    }
}

TEST_F(DosFiles, ReadsCountRecordsAndShortReadsSet100) {
    std::vector<uint16_t> statuses;
    uint16_t records = 0, records_past_end = 99;
    uint8_t buffer[400] = {};
    RunFresh([&] {
        pc::File file;
        pc::Assign(file, "velmora.exe");
        pc::Reset(file, 1);
        pc::Seek(file, 290);
        pc::BlockRead(file, buffer, 10);                 // exactly to the end
        statuses.push_back(pc::IOResult());
        pc::Seek(file, 295);
        pc::BlockRead(file, buffer, 10);                 // 5 of 10
        statuses.push_back(pc::IOResult());
        pc::Seek(file, 295);
        pc::BlockRead(file, buffer, 10, records);        // with a count: no error
        statuses.push_back(pc::IOResult());
        pc::Seek(file, 5000);                            // past the end is no error...
        statuses.push_back(pc::IOResult());
        pc::BlockRead(file, buffer, 1, records_past_end);
        pc::BlockRead(file, buffer, 1);                  // ...but the read gets nothing
        statuses.push_back(pc::IOResult());
        pc::Close(file);
        statuses.push_back(pc::IOResult());
    });
    EXPECT_EQ(statuses, (std::vector<uint16_t>{0, 100, 0, 0, 100, 0}));
    EXPECT_EQ(records, 5);
    EXPECT_EQ(records_past_end, 0);
    EXPECT_EQ(buffer[0], uint8_t(295));
    EXPECT_EQ(buffer[4], uint8_t(299));
}

// Reads go on where the last one ended, and a seek anywhere (back, to the
// same place, after a short read at the end) is where the next read starts;
// small reads are served from a read ahead, so these reads start, end and
// straddle its edges. Every byte read is checked.
TEST_F(DosFiles, EachReadGetsTheBytesAtTheFilePosition) {
    constexpr int kSize = 10000;
    Make("big.bin", kSize);   // byte i is i mod 256
    struct Step {
        int32_t seek;      // -1: none
        uint16_t count;
    };
    constexpr Step kSteps[] = {
        {-1, 13},   {-1, 768}, {-1, 10},  {-1, 4000}, {-1, 100},   // on, across the read ahead's end
        {0, 5000},  {5, 3},    {-1, 2},   {8, 2},                  // back, to where it is
        {4090, 10}, {4095, 2}, {8180, 20}, {4000, 4200},           // small and large around 4096
        {9995, 10}, {-1, 1},   {1, 1},    {9000, 3000}, {0, 1},    // short at the end, then back
    };
    std::vector<std::vector<uint8_t>> reads;
    RunFresh([&] {
        pc::File file;
        pc::Assign(file, "big.bin");
        pc::Reset(file, 1);
        for (const Step& step : kSteps) {
            if (step.seek >= 0) pc::Seek(file, step.seek);
            std::vector<uint8_t> buffer(step.count);
            uint16_t records = 0;
            pc::BlockRead(file, buffer.data(), step.count, records);
            buffer.resize(records);
            reads.push_back(buffer);
        }
        EXPECT_EQ(pc::IOResult(), 0);
    });
    ASSERT_EQ(reads.size(), std::size(kSteps));
    int32_t position = 0;
    for (size_t i = 0; i < reads.size(); ++i) {
        if (kSteps[i].seek >= 0) position = kSteps[i].seek;
        std::vector<uint8_t> expected;
        for (int32_t at = position; at < std::min(kSize, position + kSteps[i].count); ++at) expected.push_back(uint8_t(at));
        EXPECT_EQ(reads[i], expected) << "step " << i;
        position += int32_t(reads[i].size());
    }
}

// Each handle reads its own file at its own position, also where a closed
// handle's number is given to another file.
TEST_F(DosFiles, HandlesReadTheirOwnFiles) {
    Make("other.bin", 50, 100);
    std::vector<int> firsts;
    RunFresh([&] {
        pc::File a, b;
        pc::Assign(a, "velmora.exe");
        pc::Assign(b, "velmora.exe");
        pc::Reset(a, 1);
        pc::Reset(b, 1);
        uint8_t byte = 0;
        auto read = [&](pc::File& file) {
            uint16_t records = 0;
            pc::BlockRead(file, &byte, 1, records);
            firsts.push_back(records ? byte : -1);
        };
        pc::Seek(a, 10);
        read(a);
        read(b);
        read(a);
        pc::Close(a);
        pc::Assign(a, "other.bin");
        pc::Reset(a, 1);   // the number a had
        pc::Seek(a, 20);   // where the old file's bytes were read ahead
        read(a);
        read(b);
        EXPECT_EQ(pc::IOResult(), 0);
    });
    EXPECT_EQ(firsts, (std::vector<int>{10, 0, 11, 120, 1}));
}

TEST_F(DosFiles, RecordsOfMoreThanOneByteCountWholeRecords) {
    uint16_t records = 0;
    uint8_t buffer[3 * 128];
    RunFresh([&] {
        pc::File file;
        pc::Assign(file, "velmora.exe");
        pc::Reset(file, 128);
        pc::Seek(file, 1);                       // byte 128
        pc::BlockRead(file, buffer, 3, records); // 172 bytes left: one whole record
        EXPECT_EQ(pc::IOResult(), 0);
    });
    EXPECT_EQ(records, 1);
    EXPECT_EQ(buffer[0], uint8_t(128));
}

TEST_F(DosFiles, FilesThatAreNotOpenGive103AndStrangeHandles6) {
    std::vector<uint16_t> statuses;
    RunFresh([&] {
        pc::File file;
        uint8_t byte;
        pc::Assign(file, "velmora.exe");
        pc::Seek(file, 0);
        statuses.push_back(pc::IOResult());
        pc::BlockRead(file, &byte, 1);
        statuses.push_back(pc::IOResult());
        pc::Close(file);
        statuses.push_back(pc::IOResult());
        pc::Reset(file, 1);
        pc::Close(file);
        pc::Close(file);                         // twice
        statuses.push_back(pc::IOResult());
        file.handle = 3;                         // a handle DOS never gave out
        pc::Seek(file, 0);
        statuses.push_back(pc::IOResult());
        file.handle = 19;
        pc::Close(file);
        statuses.push_back(pc::IOResult());
    });
    EXPECT_EQ(statuses, (std::vector<uint16_t>{103, 103, 103, 103, 6, 6}));
}

TEST_F(DosFiles, FifteenFilesMayBeOpenAtOnce) {
    std::vector<uint16_t> statuses;
    RunFresh([&] {
        std::vector<pc::File> files(16);
        for (auto& f : files) {
            pc::Assign(f, "velmora.exe");
            pc::Reset(f, 1);
            statuses.push_back(pc::IOResult());
        }
        pc::Close(files[3]);
        pc::Reset(files[15], 1);
        statuses.push_back(pc::IOResult());
    });
    std::vector<uint16_t> want(15, 0);
    want.push_back(4);
    want.push_back(0);
    EXPECT_EQ(statuses, want);
}

TEST_F(DosFiles, AfterAFailureOperationsAreSkippedUntilTheStatusIsTaken) {
    pc::File good;
    uint16_t first = 0, second = 0;
    int32_t handle_while_failed = 0;
    RunFresh([&] {
        pc::File bad;
        pc::Assign(bad, "missing.exe");
        pc::Reset(bad, 1);
        pc::Assign(good, "velmora.exe");
        pc::Reset(good, 1);                      // skipped
        handle_while_failed = good.handle;
        first = pc::IOResult();
        pc::Reset(good, 1);
        second = pc::IOResult();
    });
    EXPECT_EQ(first, 2);
    EXPECT_EQ(handle_while_failed, -1);
    EXPECT_EQ(second, 0);
}

TEST_F(DosFiles, IOCheckEndsWithTheRunTimeErrorLine) {
    testing::internal::CaptureStdout();
    const int code = RunFresh([] {
        pc::File file;
        pc::Assign(file, "missing.exe");
        pc::Reset(file, 1);
        pc::IOCheck("LoadGlyphTable");
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 2);
    EXPECT_EQ(out, "Runtime error 2 at LoadGlyphTable\n");
}

TEST_F(DosFiles, NothingIsEverWritten) {
    const auto before = fs::last_write_time(dir_ / "Velmora.exe");
    std::vector<std::string> names_before, names_after;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) names_before.push_back(e.path().string());
    RunFresh([] {
        pc::File file;
        uint8_t buffer[300];
        pc::Assign(file, "VELMORA.EXE");
        pc::Reset(file, 1);
        pc::BlockRead(file, buffer, 300);
        pc::Close(file);
        pc::Assign(file, "new.dat");             // a missing file is not created
        pc::Reset(file, 1);
    });
    for (const auto& e : fs::recursive_directory_iterator(dir_)) names_after.push_back(e.path().string());
    std::sort(names_before.begin(), names_before.end());
    std::sort(names_after.begin(), names_after.end());
    EXPECT_EQ(names_after, names_before);
    EXPECT_EQ(fs::last_write_time(dir_ / "Velmora.exe"), before);
    EXPECT_EQ(fs::file_size(dir_ / "Velmora.exe"), 300u);
}

TEST_F(DosFiles, TheProgramsEndClosesWhatItLeftOpen) {
    for (int run = 0; run < 3; ++run) {
        uint16_t status = 0xFFFF;
        pc::PowerOn(drive_);
        pc_test::RunBody([] {
            for (int i = 0; i < 15; ++i) {
                pc::File f;
                pc::Assign(f, "velmora.exe");
                pc::Reset(f, 1);   // never closed
            }
        });
        pc_test::RunBody([&] {
            pc::File f;
            pc::Assign(f, "velmora.exe");
            pc::Reset(f, 1);
            status = pc::IOResult();
        });
        EXPECT_EQ(status, 0) << run;
    }
}

}  // namespace
