// show_file.cpp -- a show file: the program's code with the resource block behind it
#include "tools/pack/show_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "show/resource_base.h"
#include "tools/pack/colour_text.h"
#include "tools/pack/font_text.h"
#include "tools/pack/message_text.h"
#include "tools/pack/pack_error.h"

namespace pack {
namespace {

constexpr size_t kTagSize = sizeof kResourceBaseTag;     // 16, with its zero
constexpr size_t kMarkSize = kTagSize + 8;

void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

uint32_t ReadU32(std::span<const uint8_t> bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | bytes[offset + i];
    return value;
}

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

std::span<const uint8_t> CodePart(std::span<const uint8_t> file, const BaseMark& mark, std::string_view source_name) {
    if (mark.packed == 0) return file;
    const std::string name(source_name);
    if (mark.base > file.size()) {
        throw PackError(kExitBadInput, name + ": packed with base " + std::to_string(mark.base) + ", but the file has only " +
                                           std::to_string(file.size()) + " bytes");
    }
    if (mark.offset + kMarkSize > mark.base) {
        throw PackError(kExitBadInput, name + ": packed with base " + std::to_string(mark.base) +
                                           ", which lies before the end of its own base mark");
    }
    return file.first(mark.base);
}

std::vector<uint8_t> AssembleShow(std::span<const uint8_t> code_file, const ResourceSections& sections,
                                  std::string_view code_name) {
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
        if (s.bytes.size() != s.size) {
            throw PackError(kExitBadInput, std::string("the ") + s.what + " is " + std::to_string(s.bytes.size()) +
                                               " bytes, the block's layout needs " + std::to_string(s.size));
        }
    }
    if (sections.picture.empty()) throw PackError(kExitBadInput, "the picture is empty");

    const BaseMark mark = FindBaseMark(code_file, code_name);
    const auto code = CodePart(code_file, mark, code_name);
    const size_t total = code.size() + kPictureSectionOffset + sections.picture.size();
    if (total > std::numeric_limits<int32_t>::max()) {
        throw PackError(kExitBadInput, "the show would be " + std::to_string(total) +
                                           " bytes, beyond the 32-bit file positions of the show");
    }
    std::vector<uint8_t> out(code.begin(), code.end());
    out.reserve(total);
    for (const auto& s : fixed) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    out.insert(out.end(), sections.picture.begin(), sections.picture.end());
    PutU32(out, mark.offset + kTagSize, static_cast<uint32_t>(code.size()));
    PutU32(out, mark.offset + kTagSize + 4, 1);
    return out;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    // Before reading: a directory opens, and reading it throws the stream library's own words.
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        throw PackError(kExitBadInput, path + ": is a directory");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PackError(kExitBadInput, path + ": cannot open: " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        throw PackError(kExitBadInput, path + ": cannot read: " + std::strerror(errno));
    }
    if (in.bad()) throw PackError(kExitBadInput, path + ": cannot read: " + std::strerror(errno));
    return bytes;
}

void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, unsigned mode) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".velmora-pack.XXXXXX";
    const auto fail = [&](const std::string& what) {
        const std::string reason = std::strerror(errno);
        throw PackError(kExitCannotWrite, path + ": cannot " + what + ": " + reason);
    };
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        fail("write");
    }
    // The new file takes the name's place: a device or pipe of that name (as root, even /dev/null) would go.
    if (lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
        throw PackError(kExitCannotWrite, path + ": cannot write: not a regular file");
    }
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw PackError(kExitCannotWrite, path + ": cannot write: no directory " + folder + " (make it first)");
    }
    const int fd = mkstemp(temp.data());
    if (fd < 0) fail("write in " + dir);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            close(fd);
            unlink(temp.c_str());
            errno = saved;
            fail("write");
        }
        done += static_cast<size_t>(n);
    }
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0) {
        const int saved = errno;
        close(fd);
        unlink(temp.c_str());
        errno = saved;
        fail("write");
    }
    if (close(fd) != 0) {
        const int saved = errno;
        unlink(temp.c_str());
        errno = saved;
        fail("write");
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        unlink(temp.c_str());
        errno = saved;
        fail("write");
    }
}

}  // namespace pack
