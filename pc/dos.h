// dos.h -- DOS and the run time: files, heap, command line, program end
#pragma once

#include <cstdint>
#include <cstring>

#include "pc/regs.h"

namespace pc {

// A file variable of the run time. Operations set the I/O status; after a
// failure every further file operation does nothing until IOResult is taken.
struct File {
    char name[80] = {};         // the DOS name, zero-terminated (DOS paths are at most 79 characters)
    bool name_too_long = false; // Assign was given more: Reset fails with 3 (path not found)
    int16_t handle = -1;        // DOS handle, -1 when not open
    uint16_t record_size = 128;
};

// Names the file; it is not opened. A name too long for `name` is kept as
// none, so that Reset fails instead of opening another file.
inline void Assign(File& file, const char* name) {
    const size_t length = std::strlen(name);
    file.name_too_long = length >= sizeof file.name;
    const size_t kept = file.name_too_long ? 0 : length;
    std::memcpy(file.name, name, kept);
    file.name[kept] = '\0';
    file.handle = -1;
    file.record_size = 128;
}
// Opens the existing file for reading and writing (DOS access mode 2).
void Reset(File& file, uint16_t record_size);
void Seek(File& file, int32_t record);
// A read that delivers fewer records than asked sets status 100.
void BlockRead(File& file, void* buffer, uint16_t count);
// With a result count, a short read is not an error.
void BlockRead(File& file, void* buffer, uint16_t count, uint16_t& records_read);
// The same into far memory (a heap block): the records must fit its segment.
void BlockRead(File& file, FarPtr buffer, uint16_t count, uint16_t& records_read);
void Close(File& file);

// The status of the last file operation (0, a DOS error code, 100, 103);
// taking it clears it.
uint16_t IOResult();
// The check that follows a file operation: a run-time error when it failed.
void IOCheck(const char* place);

// The heap: blocks of far memory, each within one segment.
uint32_t MaxAvail();                                  // largest free block, bytes
FarPtr GetMem(uint16_t bytes, const char* place);     // run-time error 203 when it cannot
void FreeMem(FarPtr block, uint16_t bytes);

// A command-line argument, zero-terminated: at most 127 characters, the
// length of DOS's command tail.
struct ParamText {
    char text[128] = {};
};
// The show's command line: ParamStr(1) is its first argument, "" when absent;
// ParamStr(0) the program's own path.
int ParamCount();
ParamText ParamStr(int index);

// The program's end. Neither returns.
[[noreturn]] void Halt(uint8_t exit_code);
// "Runtime error N at PLACE" on standard output, then exit code N.
[[noreturn]] void RunError(uint8_t code, const char* place);

// Range check of an index against its declared bounds (run-time error 201).
inline void RangeCheck(int32_t index, int32_t low, int32_t high, const char* place) {
    if (index < low || index > high) RunError(201, place);
}

}  // namespace pc
