// pack_show_file_test.cpp -- the base mark, the block behind the code, and writing the show file
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pack_fixture.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "show/loaders.h"
#include "show/resource_base.h"
#include "show_fixture.h"
#include "tools/pack/pack_error.h"
#include "tools/pack/show_file.h"

namespace {

namespace fs = std::filesystem;
using pack::PackError;
using pack_test::CodeStandIn;
using pack_test::StoredSections;

std::vector<uint8_t> SmallPicture() { return {'G', 'I', 'F', '8', '7', 'a', 1, 2, 3}; }

template <typename F>
std::string ErrorOf(F&& call, int expected_exit) {
    try {
        call();
    } catch (const PackError& e) {
        EXPECT_EQ(e.ExitCode(), expected_exit);
        return e.Lines();
    }
    return "";
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Opens the FIFO and reads it to its end on a thread, or writes `text` into it and closes it.
std::thread ReadFifo(const fs::path& fifo, std::string& into) {
    return std::thread([fifo, &into] { into = test_support::ReadText(fifo); });
}
std::thread WriteFifo(const fs::path& fifo, std::string text) {
    return std::thread([fifo, text] {
        // A reader that stops early makes the write fail with EPIPE; the signal stays blocked on this thread.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        const int fd = open(fifo.c_str(), O_WRONLY);
        for (size_t done = 0; fd >= 0 && done < text.size();) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n <= 0) break;   // the reader has gone
            done += size_t(n);
        }
        if (fd >= 0) close(fd);
    });
}

// Sets VELMORA_STALL_MS for the scope.
struct StallSetting {
    explicit StallSetting(const char* ms) { setenv("VELMORA_STALL_MS", ms, 1); }
    ~StallSetting() { unsetenv("VELMORA_STALL_MS"); }
};

TEST(ShowFile, PatchesTheBaseToTheCodeSizeAndAppendsTheBlock) {
    const auto code = CodeStandIn(3000, 1000);
    const auto sections = StoredSections(SmallPicture());
    const auto show = pack::AssembleShow(code, sections, "code");

    ASSERT_EQ(show.size(), 3000 + 6653 + SmallPicture().size());
    EXPECT_EQ(pack::ReadU32(show, 1016), 3000u);   // base
    EXPECT_EQ(pack::ReadU32(show, 1020), 1u);      // packed
    // Only the eight bytes of the mark's values differ from the code.
    for (size_t i = 0; i < code.size(); ++i) {
        if (i < 1016 || i >= 1024) {
            ASSERT_EQ(show[i], code[i]) << i;
        }
    }
    const auto at = [&](size_t offset, size_t length) {
        return std::vector<uint8_t>(show.begin() + long(3000 + offset), show.begin() + long(3000 + offset + length));
    };
    EXPECT_EQ(at(0, 5120), sections.glyphs);
    EXPECT_EQ(at(5120, 768), sections.cycle);
    EXPECT_EQ(at(5888, 765), sections.message);
    EXPECT_EQ(at(6653, SmallPicture().size()), SmallPicture());
}

TEST(ShowFile, PackingAPackedShowKeepsItsCode) {
    const auto code = CodeStandIn(3000, 1000);
    const auto first = pack::AssembleShow(code, StoredSections(SmallPicture(), "first"), "code");
    std::vector<uint8_t> bigger_picture(50000, 0x5A);
    const auto second = pack::AssembleShow(first, StoredSections(bigger_picture, "second"), "velmora.EXE");

    EXPECT_EQ(pack::ReadU32(second, 1016), 3000u);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 3000, second.begin()));
    EXPECT_EQ(second.size(), 3000 + 6653 + bigger_picture.size());
    // Packing again with the same sections gives the same file.
    EXPECT_EQ(pack::AssembleShow(first, StoredSections(SmallPicture(), "first"), "velmora.EXE"), first);
}

TEST(ShowFile, RefusesCodeWhoseMarkCannotBeTrusted) {
    auto twice = CodeStandIn(3000, 1000);
    std::memcpy(&twice[2000], kResourceBaseTag, 16);
    auto packed_beyond = CodeStandIn(3000, 1000);
    packed_beyond[1020] = 1;                                      // packed, base 8710 > 3000 bytes
    auto packed_inside_mark = CodeStandIn(3000, 1000);
    packed_inside_mark[1020] = 1;
    packed_inside_mark[1016] = 0xF0, packed_inside_mark[1017] = 0x03;  // base 1008, inside the mark
    auto cut = CodeStandIn(3000, 1000);
    cut.resize(1020);  // the tag whole, its values cut

    const struct {
        const char* name;
        std::vector<uint8_t> code;
        std::string error;
    } cases[] = {
        {"no mark", std::vector<uint8_t>(3000, 0x90), "code: no resource base mark (VELMORA:BASE:v1): not a velmora program"},
        {"mark twice", twice, "code: the resource base mark occurs 2 times in the code; the packer cannot tell which one the program reads"},
        {"mark cut off", cut, "code: the resource base mark is cut off by the end of the file"},
        {"packed base beyond the file", packed_beyond, "code: packed with base 8710, but the file has only 3000 bytes"},
        {"packed base inside the mark", packed_inside_mark,
         "code: packed with base 1008, which lies before the end of its own base mark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf([&] { pack::AssembleShow(c.code, StoredSections(SmallPicture()), "code"); },
                          pack::kExitBadInput),
                  c.error);
    }
}

TEST(ShowFile, RefusesSectionsThatBreakTheLayout) {
    const struct {
        const char* name;
        void (*edit)(pack::ResourceSections&);
        std::string error;
    } cases[] = {
        {"glyphs short", [](auto& s) { s.glyphs.pop_back(); }, "the glyph table is 5119 bytes, the block's layout needs 5120"},
        {"cycle long", [](auto& s) { s.cycle.push_back(0); }, "the cycle table is 769 bytes, the block's layout needs 768"},
        {"message short", [](auto& s) { s.message.resize(764); }, "the message is 764 bytes, the block's layout needs 765"},
        {"no picture", [](auto& s) { s.picture.clear(); }, "the picture is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sections = StoredSections(SmallPicture());
        c.edit(sections);
        EXPECT_EQ(ErrorOf([&] { pack::AssembleShow(CodeStandIn(), sections, "code"); }, pack::kExitBadInput), c.error);
    }
}

// The show's own loaders find what the packer stored, at base + 0, 5120 and 5888.
TEST(ShowFile, TheShowsLoadersReadThePackedBlock) {
    const auto sections = StoredSections(SmallPicture(), "Hi ♥\nthere");
    const auto show = pack::AssembleShow(CodeStandIn(3000, 1000), sections, "code");
    show_test::TempDrive drive;
    drive.Write("velmora.EXE", show);
    const int32_t base = int32_t(pack::ReadU32(show, 1016));
    EXPECT_EQ(show_test::RunOn(drive.Config(), [base] {
                  LoadGlyphTable("velmora.EXE", base);
                  LoadCycleTable("velmora.EXE", base + 5120);
                  LoadMessage("velmora.EXE", base + 5888);
              }),
              0);
    EXPECT_EQ(std::vector<uint8_t>(GlyphTable, GlyphTable + 5120), sections.glyphs);
    EXPECT_EQ(0, std::memcmp(CycleTable, sections.cycle.data(), 768));
    // 40 spaces, the text with its line end as five spaces, the padding, no Ctrl-Z arrow, 5 spaces.
    std::vector<uint8_t> line(40, ' ');
    for (int b : {int('H'), int('i'), int(' '), 3}) line.push_back(uint8_t(b));
    line.insert(line.end(), 5, ' ');
    for (char c : std::string("there")) line.push_back(uint8_t(c));
    line.resize(40 + 764 + 3, ' ');
    line.insert(line.end(), 5, ' ');
    ASSERT_EQ(MessageLength, line.size());
    EXPECT_EQ(std::vector<uint8_t>(MessageBuffer, MessageBuffer + MessageLength), line);
}

TEST(ShowFile, WritesThroughATemporaryFileWithMode0755) {
    pack_test::ScratchDir dir;
    const auto target = dir / "velmora.EXE";
    pack_test::WriteBytes(target, {1, 2, 3});
    const std::vector<uint8_t> bytes(100000, 0xAB);
    pack::WriteFileAtomically(target.string(), bytes, 0755);
    EXPECT_EQ(pack_test::ReadBytes(target), bytes);
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(ShowFile, AFailedWriteLeavesNothingBehind) {
    pack_test::ScratchDir dir;
    fs::create_directory(dir / "sub");
    const struct {
        const char* name;
        fs::path target;
        std::string error_start;
    } cases[] = {
        {"missing directory", dir / "nowhere" / "velmora.EXE",
         (dir / "nowhere" / "velmora.EXE").string() + ": cannot write: no directory " + (dir / "nowhere").string()},
        {"a directory", dir / "sub", (dir / "sub").string() + ": cannot write: Is a directory"},
        // A FIFO is written as it is, never renamed over; without a reader, at once refused.
        {"a FIFO nobody reads", dir / "pipe", (dir / "pipe").string() + ": cannot write: no process reads the FIFO"},
    };
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = ErrorOf([&] { pack::WriteFileAtomically(c.target.string(), std::vector<uint8_t>{1, 2}, 0755); },
                                          pack::kExitCannotWrite);
        EXPECT_EQ(error.substr(0, c.error_start.size()), c.error_start) << error;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
        EXPECT_TRUE(fs::is_empty(dir / "sub"));
        EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    }
}

// A regular file over the limit is refused from its size, a pipe once it gives
// more; a pipe is read to its end, a FIFO that nothing writes is given up;
// devices are refused. Each refusal is one line naming the file and why.
TEST(ShowFile, InputsAreReadWithALimitAndNeverWaitedForForever) {
    pack_test::ScratchDir dir;
    const pack::InputLimit limit{1000, "a test file"};
    const std::string over = ": larger than 1000 bytes, the most a test file may be";
    const StallSetting stall("300");
    const struct {
        const char* name;
        std::function<std::thread(const fs::path&)> make;   // makes the input, perhaps a thread that feeds it
        std::string error;   // "" for success
        std::string read = {};
    } cases[] = {
        {"a sparse file over the limit", [](const fs::path& p) {
             pack_test::WriteText(p, "x");
             fs::resize_file(p, 1ull << 40);   // a terabyte: refused from its size, never read
             return std::thread();
         }, over},
        {"a file at the limit", [](const fs::path& p) { pack_test::WriteText(p, std::string(1000, 'a')); return std::thread(); },
         "", std::string(1000, 'a')},
        {"a pipe over the limit", [](const fs::path& p) { mkfifo(p.c_str(), 0600); return WriteFifo(p, std::string(70000, 'b')); },
         over},
        {"a pipe", [](const fs::path& p) { mkfifo(p.c_str(), 0600); return WriteFifo(p, "hello"); }, "", "hello"},
        {"a pipe closed at once", [](const fs::path& p) { mkfifo(p.c_str(), 0600); return WriteFifo(p, ""); }, "", ""},
        {"a FIFO without a writer", [](const fs::path& p) { mkfifo(p.c_str(), 0600); return std::thread(); },
         ": nothing to read for 0.3 s (a pipe or FIFO without a writer?)"},
        {"a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); return std::thread(); },
         ": is a device, not a file or a pipe"},
        {"a directory", [](const fs::path& p) { fs::create_directory(p); return std::thread(); }, ": is a directory"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = dir / ("input" + std::to_string(n++));
        std::thread feeder = c.make(input);
        std::string read;
        const std::string error = ErrorOf([&] {
            const auto bytes = pack::ReadWholeFile(input.string(), limit);
            read.assign(bytes.begin(), bytes.end());
        }, pack::kExitBadInput);
        if (!c.error.empty() && fs::is_fifo(input)) {
            // A writer still waiting for a reader, or blocked in a write, lets go once it has one that closes.
            const int fd = open(input.c_str(), O_RDONLY | O_NONBLOCK);
            close(fd);
        }
        if (feeder.joinable()) feeder.join();
        EXPECT_EQ(error, c.error.empty() ? "" : input.string() + c.error);
        EXPECT_EQ(read, c.read);
    }
}

// A link is followed: the file it names is replaced and the link stays; a
// FIFO or device is written as it is.
TEST(ShowFile, OutputsFollowLinksAndWriteDevicesAsTheyAre) {
    pack_test::ScratchDir dir;
    const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
    fs::create_directory(dir / "there");
    pack_test::WriteText(dir / "there" / "old.EXE", "older");
    fs::create_symlink("there/old.EXE", dir / "link");
    fs::create_symlink("link", dir / "link-to-link");
    fs::create_symlink("there/new.EXE", dir / "dangling");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        fs::path output, written;
    } cases[] = {
        {"a link", dir / "link", dir / "there" / "old.EXE"},
        {"a link to a link", dir / "link-to-link", dir / "there" / "old.EXE"},
        {"a link to no file yet", dir / "dangling", dir / "there" / "new.EXE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pack::WriteFileAtomically(c.output.string(), bytes, 0755);
        EXPECT_TRUE(fs::is_symlink(c.output));
        EXPECT_EQ(pack_test::ReadBytes(c.written), bytes);
        pack_test::WriteText(dir / "there" / "old.EXE", "older");
    }
    std::string received;
    std::thread reader = ReadFifo(dir / "fifo", received);
    // Until the reader has opened it, the FIFO has none: the write waits for it here.
    while (true) {
        try {
            pack::WriteFileAtomically((dir / "fifo").string(), bytes, 0755);
            break;
        } catch (const PackError&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    reader.join();
    EXPECT_EQ(received, "new");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    pack::WriteFileAtomically("/dev/null", bytes, 0755);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"dangling", "fifo", "link", "link-to-link", "there"}));
    EXPECT_EQ(Names(dir / "there"), (std::vector<std::string>{"new.EXE", "old.EXE"}));
}

// The show and its page: both written, or neither, and an older file of either
// name as it was.
TEST(ShowFile, OutputsWrittenTogetherAreWrittenAllOrNone) {
    pack_test::ScratchDir dir;
    const std::vector<uint8_t> page = {'p'}, show = {'s'};
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        bool older_page;
        fs::path show;
        std::string error;
    } cases[] = {
        {"the show's folder is missing", true, dir / "no" / "x.EXE", "cannot write: no directory"},
        {"the show's folder is missing, no older page", false, dir / "no" / "x.EXE", "cannot write: no directory"},
        // The FIFO is written last, once the page is in place: the page is taken back.
        {"the show goes to a FIFO nobody reads", true, dir / "fifo", "no process reads the FIFO"},
        {"the show goes to a FIFO nobody reads, no older page", false, dir / "fifo", "no process reads the FIFO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "page.html");
        if (c.older_page) pack_test::WriteText(dir / "page.html", "older");
        const pack::Output outputs[] = {{(dir / "page.html").string(), page, 0644}, {c.show.string(), show, 0755}};
        const std::string error = ErrorOf([&] { pack::WriteFilesTogether(outputs); }, pack::kExitCannotWrite);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(fs::exists(dir / "page.html"), c.older_page);
        if (c.older_page) {
            EXPECT_EQ(test_support::ReadText(dir / "page.html"), "older");
        }
        const std::vector<std::string> left = c.older_page ? std::vector<std::string>{"fifo", "page.html"}
                                                           : std::vector<std::string>{"fifo"};
        EXPECT_EQ(Names(dir.path), left);
    }
    const pack::Output outputs[] = {{(dir / "page.html").string(), page, 0644}, {(dir / "x.EXE").string(), show, 0755}};
    pack::WriteFilesTogether(outputs);
    EXPECT_EQ(test_support::ReadText(dir / "page.html"), "p");
    EXPECT_EQ(test_support::ReadText(dir / "x.EXE"), "s");
}

// The hidden file of a packer killed while writing carries its process id;
// the next run in that folder removes it, and never one of a running packer.
TEST(ShowFile, HiddenFilesOfWritersThatAreGoneAreRemoved) {
    pack_test::ScratchDir dir;
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string of_gone = ".velmora-pack-" + std::to_string(gone) + "-abc123";
    const std::string of_running = ".velmora-pack-" + std::to_string(getppid()) + "-abc123";
    for (const std::string& name : {of_gone, of_running, std::string(".velmora-pack-x-abc123")}) {
        pack_test::WriteText(dir / name, "hidden");
    }
    pack::WriteFileAtomically((dir / "show.EXE").string(), std::vector<uint8_t>{1}, 0755);
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{of_running, ".velmora-pack-x-abc123", "show.EXE"}));
}

}  // namespace
