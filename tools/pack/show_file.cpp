// show_file.cpp -- a show file: the program's code with the resource block behind it
#include "tools/pack/show_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "host/common/output_names.h"
#include "host/common/stall_time.h"
#include "show/resource_base.h"
#include "tools/pack/colour_text.h"
#include "tools/pack/font_text.h"
#include "tools/pack/message_text.h"
#include "tools/pack/pack_error.h"

namespace pack {
namespace {

constexpr size_t kTagSize = sizeof kResourceBaseTag;     // 16, with its zero
// The tag is followed by two u32 fields, the base and the packed flag, so a whole mark takes 24
// bytes.
constexpr size_t kMarkSize = kTagSize + 8;

// Stores the low byte first whatever the machine's own byte order, so 0x00012345 becomes 45 23 01
// 00 and ReadU32 gets it back. The caller must make sure that four bytes exist at `offset`.
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// "4 MiB", "800 MB", or bytes when neither is whole.
std::string SizeText(size_t bytes) {
    // MiB is tried first, so a limit of 2 GiB reads "2048 MiB"; 800,000,000 is no whole number of
    // MiB and reads "800 MB".
    if (bytes % (size_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes % 1'000'000 == 0) return std::to_string(bytes / 1'000'000) + " MB";
    return std::to_string(bytes) + " bytes";
}

std::string SecondsText(int ms) {
    char text[32];
    std::snprintf(text, sizeof text, ms % 1000 ? "%.1f s" : "%.0f s", ms / 1000.0);
    return text;
}

}  // namespace

// Starts at the highest byte and shifts it up as the lower ones join: 45 23 01 00 gives
// 0x00012345. Four bytes must exist at `offset`.
uint32_t ReadU32(std::span<const uint8_t> bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | bytes[offset + i];
    return value;
}

// Accepts exactly one mark, and only one that the end of the file does not cut. AssembleShow
// relies on this: it patches the two fields after the tag without a check of its own.
BaseMark FindBaseMark(std::span<const uint8_t> file, std::string_view source_name) {
    const std::string name(source_name);
    const FoundBaseMarks found = FindBaseMarks(file);
    if (found.count == 0) {
        throw PackError(kExitBadInput, name + ": no resource base mark (" + kResourceBaseTag +
                                           "): not a velmora program");
    }
    if (found.count > 1) {
        throw PackError(kExitBadInput, name + ": the resource base mark occurs " + std::to_string(found.count) +
                                           " times in the code; the packer cannot tell which one the program reads");
    }
    if (found.cut_off) {
        throw PackError(kExitBadInput, name + ": the resource base mark is cut off by the end of the file");
    }
    return BaseMark{found.offset, found.base, found.packed};
}

// Cuts off the block of an earlier packing, so that packing a show again replaces its block
// instead of adding a second one. The result is a view into `file`, not a copy, and must not
// outlive it.
std::span<const uint8_t> CodePart(std::span<const uint8_t> file, const BaseMark& mark, std::string_view source_name) {
    // In a program never packed the base is only a default and says nothing about the code's size,
    // so the whole file counts as code.
    if (mark.packed == 0) return file;
    const std::string name(source_name);
    if (mark.base > file.size()) {
        throw PackError(kExitBadInput, name + ": packed with base " + std::to_string(mark.base) + ", but the file has only " +
                                           std::to_string(file.size()) + " bytes");
    }
    // The kept code must hold the whole mark, because AssembleShow patches the mark inside it.
    // With the tag at 1000 the smallest base accepted is 1024.
    if (mark.offset + kMarkSize > mark.base) {
        throw PackError(kExitBadInput, name + ": packed with base " + std::to_string(mark.base) +
                                           ", which lies before the end of its own base mark");
    }
    return file.first(mark.base);
}

std::vector<uint8_t> AssembleShow(std::span<const uint8_t> code_file, const ResourceSections& sections,
                                  std::string_view code_name) {
    // The order of this table is also the order in the file: the loop that appends the sections
    // puts them at 0, 5120 and 5888 from the base, and the picture follows at 6653. The members
    // are references, so no section is copied here.
    const struct {
        const char* what;
        const std::vector<uint8_t>& bytes;
        size_t size;
    } fixed[] = {
        {"glyph table", sections.glyphs, kGlyphSectionSize},
        {"cycle table", sections.cycle, kCycleSectionSize},
        {"message", sections.message, kMessageSectionSize},
    };
    for (const auto& s : fixed) {
        // The sizes must match exactly, since the show finds each section at a fixed distance from
        // the base. A message one byte short would move the picture from 6653 to 6652.
        if (s.bytes.size() != s.size) {
            throw PackError(kExitBadInput, std::string("the ") + s.what + " is " + std::to_string(s.bytes.size()) +
                                               " bytes, the block's layout needs " + std::to_string(s.size));
        }
    }
    if (sections.picture.empty()) throw PackError(kExitBadInput, "the picture is empty");

    const BaseMark mark = FindBaseMark(code_file, code_name);
    const auto code = CodePart(code_file, mark, code_name);
    const size_t total = code.size() + kPictureSectionOffset + sections.picture.size();
    // This bound also makes the narrowing of code.size() to 32 bits further down lossless.
    if (total > std::numeric_limits<int32_t>::max()) {
        throw PackError(kExitBadInput, "the show would be " + std::to_string(total) +
                                           " bytes, beyond the 32-bit file positions of the show");
    }
    std::vector<uint8_t> out(code.begin(), code.end());
    out.reserve(total);
    for (const auto& s : fixed) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    out.insert(out.end(), sections.picture.begin(), sections.picture.end());
    // The base is the length of the code that was kept, which is where the block begins: 50000
    // bytes of code give base 50000 and a picture at 56653. The flag set next makes CodePart cut
    // there when the show is packed again. Only the copy in `out` is patched.
    PutU32(out, mark.offset + kTagSize, static_cast<uint32_t>(code.size()));
    PutU32(out, mark.offset + kTagSize + 4, 1);
    return out;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path, const InputLimit& limit) {
    // `fail` always throws, so the checks below need no return after it.
    const auto fail = [&](const std::string& why) { throw PackError(kExitBadInput, path + ": " + why); };
    const auto too_large = [&] { fail("larger than " + SizeText(limit.bytes) + ", the most " + limit.what + " may be"); };
    // Non-blocking, so that a FIFO without a writer opens at once; a read then waits in poll.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail(std::string("cannot open: ") + std::strerror(errno));
    // Set up as soon as the descriptor is open, so that it is closed on every way out, the
    // exceptions of `fail` included.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat info {};
    if (fstat(fd, &info) != 0) fail(std::string("cannot read: ") + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) fail("is a directory");
    const bool regular = S_ISREG(info.st_mode);
    if (!regular && !S_ISFIFO(info.st_mode)) {
        fail(isatty(fd) ? "is a terminal: name a file, or pipe the text in" : "is a device, not a file or a pipe");
    }
    // Refuses a large file before anything is read. A file of exactly the limit passes.
    if (regular && uint64_t(info.st_size) > limit.bytes) too_large();

    std::vector<uint8_t> bytes;
    if (regular) bytes.reserve(size_t(info.st_size));
    uint8_t chunk[1 << 16];
    while (true) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            // Checked before the insert, so `bytes` never grows past the limit. It serves pipes,
            // whose size is not known beforehand, and also a regular file that grows while it is
            // read.
            if (bytes.size() + size_t(n) > limit.bytes) too_large();
            bytes.insert(bytes.end(), chunk, chunk + n);
            continue;
        }
        // An empty read is the end of a regular file. For a pipe it is not proof enough, so that
        // case goes on to the poll.
        if (n == 0 && regular) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) fail(std::string("cannot read: ") + std::strerror(errno));
        // A pipe with nothing yet, or ended: a FIFO that no writer has opened
        // reads as ended too, but only one that a writer closed polls as hung up.
        pollfd ready = {fd, POLLIN, 0};
        const int stall_ms = host::StallMilliseconds();
        // The wait starts anew on each pass, so a slow writer is not given up as long as something
        // arrives within each period. A poll interrupted by a signal leaves `revents` at 0 and the
        // loop simply reads again.
        const int polled = poll(&ready, 1, stall_ms);
        if (polled < 0 && errno != EINTR) fail(std::string("cannot read: ") + std::strerror(errno));
        if (polled == 0) fail("nothing to read for " + SecondsText(stall_ms) + " (a pipe or FIFO without a writer?)");
        // The end of a pipe needs all three signs. POLLIN beside POLLHUP means that data came in
        // between the read and the poll, and stopping then would lose it.
        if (n == 0 && (ready.revents & POLLHUP) && !(ready.revents & POLLIN)) break;
    }
    return bytes;
}

namespace {

constexpr char kHiddenPrefix[] = ".velmora-pack-";

// A file being written: the hidden file, or the device, and what it replaces.
class PendingOutput {
public:
    PendingOutput(const Output& output) : output_(output), target_(host::OutputTarget(output.path)) {}
    // Removes whatever hidden names are still held. Commit and Undo clear a name once it has been
    // renamed away, so an empty string means that nothing is left to remove.
    ~PendingOutput() {
        if (!temp_.empty()) unlink(temp_.c_str());
        if (!backup_.empty()) unlink(backup_.c_str());
    }
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    bool Device() const { return device_; }

    // Checks the name and writes the hidden file; for a device, only the check.
    void Write() {
        struct stat info {};
        const bool exists = stat(output_.path.c_str(), &info) == 0;
        if (exists && S_ISDIR(info.st_mode)) Fail("write", EISDIR);
        // Commit, Undo and the ordering in WriteFilesTogether all go by this flag, so Write has to
        // run before them.
        device_ = host::IsDevice(output_.path);
        if (device_) return;
        const std::string folder = host::FolderOf(target_);
        if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            throw PackError(kExitCannotWrite, output_.path + ": cannot write: no directory " + folder + " (make it first)");
        }
        host::RemoveFilesOfWritersGone(folder, kHiddenPrefix);
        // The hidden file lies in the target's own folder because rename cannot cross file
        // systems. mkstemp fills in the X's in place, so `temp_` then holds the real name.
        temp_ = folder + "/" + kHiddenPrefix + std::to_string(getpid()) + "-XXXXXX";
        const int fd = mkstemp(temp_.data());
        if (fd < 0) {
            // No file was made, so the destructor must have no name to unlink.
            temp_.clear();
            Fail("write in " + folder, errno);
        }
        // mkstemp creates the file with access for its owner only, hence the fchmod. The fsync
        // comes before the rename in Commit, so that the final name is not given to data still
        // waiting to reach the disk.
        if (!WriteAll(fd) || fchmod(fd, output_.mode) != 0 || fsync(fd) != 0) {
            // close may change errno, so the reason is saved first.
            const int saved = errno;
            close(fd);
            Fail("write", saved);
        }
        if (close(fd) != 0) Fail("write", errno);
    }

    // Puts the file in its place, keeping the older one aside until Settle.
    void Commit() {
        if (device_) {
            // A FIFO without a reader is refused rather than waited for.
            const int fd = host::OpenDevice(output_.path);
            struct stat info {};
            const bool fifo = stat(output_.path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
            // Opening a FIFO for writing without waiting gives ENXIO when nobody reads it.
            // ENOTCONN stands in for that case, and Fail has its own words for it.
            if (fd < 0) Fail("write", fifo && errno == ENXIO ? ENOTCONN : errno);
            const bool written = WriteAll(fd);
            const int saved = errno;
            close(fd);
            if (!written) Fail("write", saved);
            return;
        }
        // A second name keeps the older file until the outputs are all in
        // place; without one (no older file, a file system without links)
        // there is nothing to give back.
        backup_ = host::FolderOf(target_) + "/" + kHiddenPrefix + std::to_string(getpid()) + "-XXXXXX";
        const int fd = mkstemp(backup_.data());
        if (fd >= 0) {
            close(fd);
            // mkstemp serves only to find a free name; link refuses a name that exists, so the
            // empty file has to go first.
            unlink(backup_.c_str());
        }
        if (fd < 0 || link(target_.c_str(), backup_.c_str()) != 0) backup_.clear();
        had_older_ = !backup_.empty();
        // The rename replaces the target in one step, so its name is never missing. The older file
        // lives on under `backup_`.
        if (rename(temp_.c_str(), target_.c_str()) != 0) Fail("write", errno);
        temp_.clear();
        committed_ = true;
    }

    // Gives the name back to the older file, or removes the new one.
    void Undo() {
        // Does nothing for an output that was not put in place, nor for a device.
        if (!committed_ || device_) return;
        if (had_older_) {
            rename(backup_.c_str(), target_.c_str());
            backup_.clear();
        } else {
            unlink(target_.c_str());
        }
        committed_ = false;
    }

private:
    [[noreturn]] void Fail(const std::string& what, int error) const {
        throw PackError(kExitCannotWrite, output_.path + ": cannot " + what + ": " +
                                              (error == ENOTCONN ? "no process reads the FIFO" : std::strerror(error)));
    }

    // write may take only part of the bytes, so the loop goes on from `done`. A write of 0 bytes
    // sets no errno and is reported as EIO. Empty output succeeds without a write.
    bool WriteAll(int fd) const {
        size_t done = 0;
        while (done < output_.bytes.size()) {
            const ssize_t n = write(fd, output_.bytes.data() + done, output_.bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = EIO;
                return false;
            }
            done += size_t(n);
        }
        return true;
    }

    // The copy holds a span, so the caller's bytes must stay alive until Commit is done.
    Output output_;
    std::string target_;
    std::string temp_;
    std::string backup_;
    bool device_ = false;
    bool had_older_ = false;
    bool committed_ = false;
};

}  // namespace

void WriteFilesTogether(std::span<const Output> outputs) {
    std::vector<std::unique_ptr<PendingOutput>> pending;
    // Held by pointer because a PendingOutput can be neither copied nor moved, while the
    // reordering below has to move the elements.
    for (const Output& o : outputs) pending.push_back(std::make_unique<PendingOutput>(o));
    for (auto& p : pending) p->Write();
    // Devices last: what was written to one cannot be taken back.
    std::stable_partition(pending.begin(), pending.end(), [](const auto& p) { return !p->Device(); });
    for (size_t i = 0; i < pending.size(); ++i) {
        try {
            pending[i]->Commit();
        } catch (const PackError&) {
            // The output that failed did not take its name, so only those before it are undone: if
            // the third fails, the first and second are. The destructors then remove the remaining
            // hidden files.
            for (size_t j = 0; j < i; ++j) pending[j]->Undo();
            throw;
        }
    }
}

void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, unsigned mode) {
    const Output output{path, bytes, mode};
    WriteFilesTogether({&output, 1});
}

}  // namespace pack
