// files.cpp -- the real PC's files: DOS handles (INT 21h 3Dh, 42h, 3Fh, 3Eh) under the run time's rules
//
// As on the virtual PC: after a failure every further file operation does
// nothing until IOResult is taken; 103 for a file that is not open, 100 for
// a short read; a DOS error code otherwise. A critical error (INT 24h) fails
// the call and becomes 150 + its code: 150 write-protected ... 152 drive not
// ready ... 162 general failure. The bare name the show opens its own file
// by opens the program's own path when DOS gave one.

#include "pc/dos.h"
#include "pc/real/gates.h"
#include "pc/real/program.h"

namespace pc {
namespace {

constexpr uint16_t kFirstCriticalError = 150;
constexpr uint16_t kLastCriticalCode = 12;   // 162, general failure
constexpr uint16_t kReadChunk = 0x8000;

uint16_t in_out_res = 0;

// Runs a DOS file call; on failure sets the I/O result and returns false.
bool FileCall(real::DosRegs& r) {
    DosCriticalCode = 0xFFFF;
    r = real::Interrupt(0x21, r);
    // A critical error fails the call even where DOS let it be ignored.
    if (DosCriticalCode <= kLastCriticalCode) {
        in_out_res = uint16_t(kFirstCriticalError + DosCriticalCode);
        return false;
    }
    if (!(r.flags & real::kCarryFlag)) return true;
    in_out_res = uint16_t(r.eax);
    return false;
}

// Whether an operation goes on: no failure waits for IOResult, and the file
// is open (103 when it is not). Inline: out of line it costs the DOS program 4 bytes.
[[gnu::always_inline]] inline bool GoesOn(const File& file) {
    if (in_out_res != 0) return false;
    if (file.handle >= 0) return true;
    in_out_res = 103;
    return false;
}

bool CloseHandle(File& file) {
    real::DosRegs r;
    r.eax = 0x3E00;
    r.ebx = uint16_t(file.handle);
    file.handle = -1;
    return FileCall(r);
}

}  // namespace

void Reset(File& file, uint16_t record_size) {
    if (in_out_res != 0) return;
    if (file.handle >= 0) CloseHandle(file);
    if (file.name_too_long) {
        in_out_res = 3;
        return;
    }
    const char* own = real::OwnPath();
    const char* name = own[0] != 0 && real::IsProgramFile(file.name) ? own : file.name;
    real::DosRegs r;
    r.eax = 0x3D02;
    r.edx = real::NearOffset(name);
    if (!FileCall(r)) return;
    file.handle = int32_t(uint16_t(r.eax));
    file.record_size = record_size == 0 ? 128 : record_size;
}

void Seek(File& file, int32_t record) {
    if (!GoesOn(file)) return;
    const uint32_t position = uint32_t(record) * file.record_size;
    real::DosRegs r;
    r.eax = 0x4200;
    r.ebx = uint16_t(file.handle);
    r.ecx = position >> 16;
    r.edx = position & 0xFFFF;
    FileCall(r);
}

namespace {

// Reads into segment:offset; the records lie within the segment.
void ReadRecords(File& file, uint16_t segment, uint16_t offset, uint16_t count, uint16_t* records_read) {
    if (records_read) *records_read = 0;
    if (!GoesOn(file)) return;
    const uint32_t wanted = uint32_t(count) * file.record_size;
    if (uint32_t(offset) + wanted > 0x10000) RunError(201, "BlockRead (past the end of its segment)");
    uint32_t got = 0;
    while (got < wanted) {
        const uint32_t chunk = wanted - got < kReadChunk ? wanted - got : kReadChunk;
        real::DosRegs r;
        r.eax = 0x3F00;
        r.ebx = uint16_t(file.handle);
        r.ecx = chunk;
        r.ds = segment;
        r.edx = offset + got;
        if (!FileCall(r)) return;
        const uint16_t n = uint16_t(r.eax);
        got += n;
        if (n < chunk) break;
    }
    const uint16_t records = uint16_t(got / file.record_size);
    if (records_read) {
        *records_read = records;
    } else if (records < count) {
        in_out_res = 100;
    }
}

}  // namespace

void BlockRead(File& file, void* buffer, uint16_t count) {
    ReadRecords(file, real::DataSegment(), real::NearOffset(buffer), count, nullptr);
}

void BlockRead(File& file, void* buffer, uint16_t count, uint16_t& records_read) {
    ReadRecords(file, real::DataSegment(), real::NearOffset(buffer), count, &records_read);
}

void BlockRead(File& file, FarPtr buffer, uint16_t count, uint16_t& records_read) {
    ReadRecords(file, buffer.segment, buffer.offset, count, &records_read);
}

void Close(File& file) {
    if (!GoesOn(file)) return;
    CloseHandle(file);
}

uint16_t IOResult() {
    const uint16_t code = in_out_res;
    in_out_res = 0;
    return code;
}

void IOCheck(const char* place) {
    if (in_out_res == 0) return;
    const uint16_t code = in_out_res;
    in_out_res = 0;
    RunError(uint8_t(code), place);
}

}  // namespace pc
