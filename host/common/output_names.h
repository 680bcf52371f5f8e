// output_names.h -- where an output is written: devices, links followed, hidden files of writers gone;
// shared by velmora.EXE and velmora-pack
//
// Both programs write a file under a hidden name beside the one it replaces
// (PREFIX PID-XXXXXX) and rename it into place; a link is followed, so the
// file it names is replaced and the link stays. The hidden name carries the
// writer's process id: the hidden files of a writer killed before it could
// remove them are known to the next writer in that folder.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace host {

// An existing file that is neither a regular file nor a folder (a FIFO, a
// terminal, /dev/null): written as it is, never replaced.
inline bool IsDevice(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// velmora.EXE's rule: a device, or a link in /dev/ (/dev/stdout, whatever it
// leads to), so that a screenshot to /dev/stdout goes into the file the shell
// opened. velmora-pack follows such a link and replaces the file, so that a
// show gets its executable mode. Inline: the page's command line reads it too.
inline bool IsDeviceName(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    if (!S_ISREG(info.st_mode)) return true;
    struct stat link {};
    return path.starts_with("/dev/") && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
}

// The folder of a name: "." for a bare name, "/" for one in the root.
std::string FolderOf(const std::string& path);

// The file a name stands for: the end of its links, made absolute and plain.
std::string OutputTarget(const std::string& path);

// Removes the files PREFIX PID-... in `folder` whose writer is no longer
// running; never this process's, nor one whose name holds no process id.
void RemoveFilesOfWritersGone(const std::string& folder, std::string_view prefix);

// A device opened for writing without waiting for a reader (a FIFO that
// nobody reads fails with ENXIO), then made blocking: its descriptor, or -1
// and errno.
int OpenDevice(const std::string& path);

}  // namespace host
