// page_drive.cpp -- the page's drive: one folder of files in memory
#include "host/web/page_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host {

namespace {

// ReadEntries copies a name into dirent's d_name, whose 256 bytes then still have room for the
// ending zero.
constexpr size_t kNameMax = 255;
constexpr uint64_t kRootInode = 1;
constexpr uint64_t kMaxFileBytes = uint64_t(1) << 31;   // the page's memory is 2 GiB at most

bool Readable(int flags) { return (flags & O_ACCMODE) != O_WRONLY; }
bool Writable(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

void StatRoot(struct stat& st) {
    st = {};
    st.st_mode = S_IFDIR | 0777;
    st.st_nlink = 1;
    st.st_ino = kRootInode;
    st.st_size = 4096;
    st.st_blksize = 4096;
}

}  // namespace

// Splits the path at its slashes and drops empty parts and ".", so "//./a" gives "a" and "/" gives
// the empty name that callers take as the root. An empty path is ENOENT.
int PageDrive::NameOf(std::string_view path, std::string& name) const {
    if (path.empty()) return -ENOENT;
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part.size() > kNameMax) return -ENAMETOOLONG;
        if (part == ".." && parts.empty()) continue;   // the root's parent is the root
        parts.push_back(part);
    }
    if (parts.empty()) {
        name.clear();
        return 0;
    }
    const auto first = files_.find(parts[0]);
    // The root has no subfolders, so two parts can never name anything: "a/b" is ENOTDIR when a is
    // a file and ENOENT when it is not there. "a/.." ends here too, since ".." is dropped only at
    // the root.
    if (parts.size() > 1) return first != files_.end() ? -ENOTDIR : -ENOENT;
    name.assign(parts[0]);
    return 0;
}

int PageDrive::Kind(std::string_view path) const {
    std::string name;
    if (const int error = NameOf(path, name)) return error;
    if (name.empty()) return 0;
    return files_.count(name) ? 1 : -ENOENT;
}

// Gives nullptr for a descriptor out of range or closed. The pointer goes into open_, so it must
// not be kept across an Open, whose push_back may move the elements.
PageDrive::OpenNode* PageDrive::Opened(int fd) {
    if (fd < kFirstFd || size_t(fd - kFirstFd) >= open_.size() || !open_[size_t(fd - kFirstFd)]) return nullptr;
    return &*open_[size_t(fd - kFirstFd)];
}

const PageDrive::OpenNode* PageDrive::Opened(int fd) const { return const_cast<PageDrive*>(this)->Opened(fd); }

// For the root, file stays nullptr, which is how the other calls tell the folder from a file; it
// opens for reading only.
int PageDrive::Open(std::string_view path, int flags, unsigned mode) {
    std::string name;
    if (const int error = NameOf(path, name)) return error;
    std::shared_ptr<Node> file;
    if (name.empty()) {
        if (Writable(flags) || (flags & O_CREAT)) return -EISDIR;
    } else if (const auto found = files_.find(name); found != files_.end()) {
        if ((flags & O_CREAT) && (flags & O_EXCL)) return -EEXIST;
        if (flags & O_DIRECTORY) return -ENOTDIR;
        file = found->second;
        // The node is shared with every descriptor open on this file, so they see it emptied too.
        // Their positions stay, and Read then answers 0 until there are bytes past them again.
        if ((flags & O_TRUNC) && Writable(flags)) file->bytes.clear();
    } else {
        if (!(flags & O_CREAT)) return -ENOENT;
        if (flags & O_DIRECTORY) return -EINVAL;
        file = std::make_shared<Node>(Node{{}, S_IFREG | (mode & 07777), next_inode_++});
        files_.emplace(name, file);
    }
    // Reusing the first empty slot gives the lowest free descriptor: with 3, 4 and 5 open, closing
    // 4 makes the next Open return 4.
    const auto slot = std::find(open_.begin(), open_.end(), std::nullopt);
    const OpenNode opened{std::move(file), flags, 0};
    if (slot != open_.end()) {
        *slot = opened;
        return kFirstFd + int(slot - open_.begin());
    }
    open_.push_back(opened);
    return kFirstFd + int(open_.size() - 1);
}

int PageDrive::Close(int fd) {
    if (!Opened(fd)) return -EBADF;
    // The slot is emptied, not erased, because a descriptor is an index into open_ and erasing
    // would renumber those after it. The file's bytes stay, held by files_.
    open_[size_t(fd - kFirstFd)].reset();
    return 0;
}

int64_t PageDrive::Read(int fd, uint8_t* into, size_t bytes) {
    OpenNode* o = Opened(fd);
    if (!o || !Readable(o->flags)) return -EBADF;
    if (!o->file) return -EISDIR;
    const std::vector<uint8_t>& data = o->file->bytes;
    // Seek may leave the position past the end. Answering 0 here also keeps the subtraction below
    // from wrapping round.
    if (o->position >= data.size()) return 0;
    const size_t n = std::min(bytes, size_t(data.size() - o->position));
    std::memcpy(into, data.data() + o->position, n);
    o->position += n;
    return int64_t(n);
}

int64_t PageDrive::Write(int fd, const uint8_t* from, size_t bytes) {
    OpenNode* o = Opened(fd);
    if (!o || !o->file || !Writable(o->flags)) return -EBADF;
    std::vector<uint8_t>& data = o->file->bytes;
    // With O_APPEND each write goes to the current end, whatever Seek or a write through another
    // descriptor did before.
    if (o->flags & O_APPEND) o->position = data.size();
    // The position is compared first so that the subtraction cannot wrap, and position + bytes is
    // not formed until it is known to fit the limit.
    if (o->position > kMaxFileBytes || bytes > kMaxFileBytes - o->position) return -EFBIG;
    if (data.size() < o->position + bytes) data.resize(o->position + bytes);   // a gap reads as zeros
    std::copy_n(from, bytes, data.begin() + ptrdiff_t(o->position));
    o->position += bytes;
    return int64_t(bytes);
}

int64_t PageDrive::Seek(int fd, int64_t offset, int whence) {
    OpenNode* o = Opened(fd);
    if (!o) return -EBADF;
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = int64_t(o->position);
    } else if (whence == SEEK_END) {
        // The folder's end counts "." and ".." besides the files, to match the list that
        // ReadEntries builds.
        base = o->file ? int64_t(o->file->bytes.size()) : int64_t(files_.size() + 2);
    } else if (whence != SEEK_SET) {
        return -EINVAL;
    }
    // Refuses a position before the start: from base 10, offset -10 gives 0 and -11 is EINVAL. A
    // position past the end is allowed.
    if (offset < -base) return -EINVAL;
    o->position = uint64_t(base + offset);
    return int64_t(o->position);
}

int PageDrive::Stat(std::string_view path, struct stat& st) const {
    std::string name;
    if (const int error = NameOf(path, name)) return error;
    if (name.empty()) {
        StatRoot(st);
        return 0;
    }
    const auto found = files_.find(name);
    if (found == files_.end()) return -ENOENT;
    const Node& node = *found->second;
    st = {};
    st.st_mode = node.mode;
    st.st_nlink = 1;
    st.st_ino = node.inode;
    st.st_size = off_t(node.bytes.size());
    st.st_blksize = 4096;
    // Counted in units of 512 bytes, rounded up: 513 bytes make 2 blocks.
    st.st_blocks = blkcnt_t((node.bytes.size() + 511) / 512);
    return 0;
}

int PageDrive::StatOpen(int fd, struct stat& st) const {
    const OpenNode* o = Opened(fd);
    if (!o) return -EBADF;
    if (!o->file) {
        StatRoot(st);
        return 0;
    }
    // An open descriptor keeps no name, so the file is found by its node's identity and Stat fills
    // in the rest.
    for (const auto& [name, node] : files_) {
        if (node == o->file) return Stat(name, st);
    }
    // Unlinked while open: nothing here unlinks, but keep the answer whole.
    st = {};
    st.st_mode = o->file->mode;
    st.st_size = off_t(o->file->bytes.size());
    return 0;
}

int64_t PageDrive::ReadEntries(int fd, uint8_t* into, size_t bytes) {
    OpenNode* o = Opened(fd);
    if (!o) return -EBADF;
    if (o->file) return -ENOTDIR;
    // Rebuilt at each call, in the map's name order; the position is an index into this list. The
    // names are views of the map's keys, which do not change during the call.
    std::vector<std::pair<std::string_view, const Node*>> entries = {{".", nullptr}, {"..", nullptr}};
    for (const auto& [name, node] : files_) entries.emplace_back(name, node.get());
    size_t written = 0;
    while (o->position < entries.size() && bytes - written >= sizeof(dirent)) {
        const auto& [name, node] = entries[size_t(o->position)];
        // Zeroed first, because the copy of the name below brings no ending zero of its own.
        dirent record{};
        record.d_ino = node ? node->inode : kRootInode;
        // The index of the entry after this one, a position that Seek accepts to go on from there.
        record.d_off = off_t(o->position + 1);
        record.d_reclen = sizeof record;
        record.d_type = node ? DT_REG : DT_DIR;
        std::memcpy(record.d_name, name.data(), name.size());
        std::memcpy(into + written, &record, sizeof record);
        written += sizeof record;
        ++o->position;
    }
    if (written == 0 && o->position < entries.size()) return -EINVAL;   // no room for one record
    return int64_t(written);
}

int PageDrive::Flags(int fd) const {
    const OpenNode* o = Opened(fd);
    return o ? o->flags : -EBADF;
}

}  // namespace host
