// exit_cleanup.h -- what a signal that ends the process takes away first: hidden files, child processes
//
// Used by PendingFile (hidden files), the video writer (ffmpeg) and host::Main
// (the handlers). Everything here is safe to call while a handler may run.
#pragma once

#include <sys/types.h>

#include <string>

namespace host {

// A hidden file being written, until it is renamed into place or removed:
// a slot to release, or -1 when every slot is taken (the file then stays
// behind should a signal end the process).
int HoldHiddenFile(const std::string& path);
void ReleaseHiddenFile(int slot);
// True once a handler has begun to end the process: no new hidden file is made.
bool ProcessEnding();

// A child process that must not outlive this one (ffmpeg).
void HoldChild(pid_t pid);
void ReleaseChild(pid_t pid);

// SIGTERM and SIGHUP kill and reap the held children, remove the held files
// and end the process by the signal. The first SIGINT calls on_interrupt
// (the machine powers off and finishes its files); a second ends the process
// as SIGTERM does. SIGXFSZ is ignored: a write cut by the file size limit
// fails as any other. (SIGKILL cannot be caught: the children die with the
// process by their parent-death signal, and the next run removes the files.)
void InstallSignalHandlers(void (*on_interrupt)());

}  // namespace host
