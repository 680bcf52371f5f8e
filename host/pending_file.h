// pending_file.h -- an output file written under a hidden name beside it and renamed into place when complete
//
// Recordings, screenshots, dumps and the window's Ctrl+F5 files are written
// this way: a write that fails, or a signal that ends the process, leaves
// nothing behind, and an older file of the name stays as it was. A link is
// followed: the file it names is replaced and the link stays. The hidden
// name carries the writer's process id, so that the files of a writer killed
// before it could remove them are known: the next writer in that folder
// removes them.
#pragma once

#include <string>

#include "host/common/output_names.h"

namespace host {

class PendingFile {
public:
    explicit PendingFile(std::string path) : path_(std::move(path)) {}
    ~PendingFile() { Discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Makes the hidden file (.velmora-PID-XXXXXX plus the name's extension,
    // mode 0666 less the umask, created with O_EXCL) beside the file the name
    // stands for, and opens it for writing: its descriptor, or -1 and a
    // one-line reason. Hidden files of writers that are gone are removed from
    // that folder first.
    int Create(std::string& error);
    bool Created() const { return !temp_.empty(); }
    // The name to write to: the hidden file once created.
    const std::string& WritePath() const { return temp_.empty() ? path_ : temp_; }
    const std::string& Path() const { return path_; }
    // Puts the written file in its place; false and a one-line reason. With
    // replace false an existing file of the name is never replaced (the
    // reason is then "File exists" and the hidden file stays for another name).
    bool Commit(std::string& error, bool replace = true);
    // Gives the file another name in the same folder to be committed under.
    void Rename(std::string path) { path_ = std::move(path); }
    // Removes the hidden file, if there is one.
    void Discard();

private:
    std::string path_;
    std::string temp_;
    int slot_ = -1;   // exit_cleanup's hold on temp_
};

// Removes the hidden files of writers no longer running from the folder,
// once a process for each folder.
void RemoveAbandonedFiles(const std::string& folder);

}  // namespace host
