// program.cpp -- the real PC's start-up and end, the command line, the run-time error report
//
// PSP: 2Ch the environment's segment, 80h the command tail's length, 81h its
// characters (command_line.cpp reads them).
#include <cstring>

#include "pc/dos.h"
#include "pc/real/command_line.h"
#include "pc/real/gates.h"
#include "pc/real/program.h"

namespace pc {
namespace real {
namespace {

// The longest path kept is 127 characters and its closing zero.
constexpr uint16_t kPathBytes = 128;
constexpr uint16_t kNameBytes = 13;   // 8.3 and a zero
constexpr uint16_t kEnvironmentBytes = 0x8000;
// Each entry is one byte, so sizeof gives the number of vectors; a wider element type would break
// the loops and the size of saved_vectors.
constexpr uint8_t kHookedVectors[] = {0x1B, 0x23, 0x24};

struct Program {
    char own_path[kPathBytes] = {};
    char program_file[kNameBytes] = {};
    // Same order as kHookedVectors, segment in the upper half and offset in the lower: F000h:1234h
    // is kept as F0001234h.
    uint32_t saved_vectors[sizeof kHookedVectors] = {};
    // True only while our handlers are installed, so an end before StartProgram does not write the
    // zeros of saved_vectors into the table.
    bool hooked = false;
};

Program program;

uint8_t DosMajorVersion() {
    DosRegs r;
    r.eax = 0x3000;
    // INT 21h/30h gives the major version in AL and the minor in AH; the cast keeps AL.
    return uint8_t(Interrupt(0x21, r).eax);
}

// The environment, at most 32 KB, read through as far as its strings and the path reach.
void FindOwnPath() {
    // Before DOS 3 no path follows the environment strings; own_path then stays "" from its static
    // initialisation.
    if (DosMajorVersion() < 3) return;
    const uint16_t env = FarPeekWord(DosPsp, 0x2C);
    if (env == 0) return;
    const auto byte = [env](size_t at) { return PeekByte(FarPtr{env, uint16_t(at)}); };
    // A failed search empties the buffer, so OwnPath never gives part of a path.
    if (!ProgramPath(byte, kEnvironmentBytes, program.own_path, sizeof program.own_path)) program.own_path[0] = 0;
}

uint32_t GetVector(uint8_t vector) {
    // The interrupt table starts at 0000:0000 with four bytes a vector, offset first: vector 24h
    // has its offset at 90h and its segment at 92h.
    return uint32_t(FarPeekWord(0, uint16_t(vector * 4 + 2))) << 16 | FarPeekWord(0, uint16_t(vector * 4));
}

// INT 21h/25h takes the vector in AL and the new handler's address in DS:DX.
void SetVector(uint8_t vector, uint16_t segment, uint16_t offset) {
    DosRegs r;
    r.eax = 0x2500u | vector;
    r.ds = segment;
    r.edx = offset;
    Interrupt(0x21, r);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The command tail: its length at PSP:80h, the characters from 81h.
struct Tail {
    uint8_t length = 0;
    uint8_t text[127] = {};
};

Tail CommandTail() {
    Tail tail;
    const uint8_t length = PeekByte(FarPtr{DosPsp, 0x80});
    // 127 characters from 81h reach the last byte of the 256-byte PSP; a larger length byte, say
    // 200, is cut to 127 so that the copy stays inside text.
    tail.length = length < sizeof tail.text ? length : uint8_t(sizeof tail.text);
    CopyFromFar(FarPtr{DosPsp, 0x81}, tail.text, tail.length);
    return tail;
}

}  // namespace

void StartProgram(const char* program_file) {
    // At most 12 characters are copied; the thirteenth byte keeps its static zero and ends the
    // name.
    std::strncpy(program.program_file, program_file, kNameBytes - 1);
    FindOwnPath();
    // All the old vectors are read before the first is replaced, since EndProgram needs the
    // handlers that were there before ours.
    for (size_t i = 0; i < sizeof kHookedVectors; ++i) program.saved_vectors[i] = GetVector(kHookedVectors[i]);
    // Code and data share one segment, so the data segment also serves as the handlers' code
    // segment.
    const uint16_t cs = DataSegment();
    SetVector(0x1B, cs, NearOffset(reinterpret_cast<const void*>(&DosBreakHandler)));
    SetVector(0x23, cs, NearOffset(reinterpret_cast<const void*>(&DosCtrlCHandler)));
    SetVector(0x24, cs, NearOffset(reinterpret_cast<const void*>(&DosCriticalHandler)));
    program.hooked = true;
}

void EndProgram(uint8_t exit_code) {
    // DOS itself puts back 23h and 24h when a program ends, but not 1Bh: left hooked, it would
    // point into memory that has been given back.
    if (program.hooked) {
        for (size_t i = 0; i < sizeof kHookedVectors; ++i) {
            SetVector(kHookedVectors[i], uint16_t(program.saved_vectors[i] >> 16), uint16_t(program.saved_vectors[i]));
        }
        program.hooked = false;
    }
    DosRegs r;
    r.eax = 0x4C00u | exit_code;
    // Interrupt can return as far as the compiler knows; the loop keeps the [[noreturn]] promise.
    for (;;) Interrupt(0x21, r);
}

const char* OwnPath() { return program.own_path; }

bool IsProgramFile(const char* name) {
    size_t i = 0;
    for (; name[i] != 0 && program.program_file[i] != 0; ++i) {
        if (Lower(name[i]) != Lower(program.program_file[i])) return false;
    }
    // Both names must end together: "ABC" against "abc.d" stops at i = 3 with '.' left over and
    // fails. Two empty names do not match either.
    return name[i] == 0 && program.program_file[i] == 0 && i > 0;
}

void WriteStandardOutput(const char* text, uint16_t bytes) {
    DosRegs r;
    r.eax = 0x4000;
    r.ebx = 1;
    r.ecx = bytes;
    // Only an offset is passed, so the text must lie in the program's own segment.
    r.edx = NearOffset(text);
    Interrupt(0x21, r);
}

}  // namespace real

int ParamCount() {
    const real::Tail tail = real::CommandTail();
    return real::CountTailWords(tail.text, tail.length);
}

ParamText ParamStr(int index) {
    ParamText word;
    // Word 0 is the program's path from the environment; the command tail holds only the words
    // after it.
    if (index == 0) {
        std::strncpy(word.text, real::OwnPath(), sizeof word.text - 1);
    } else {
        const real::Tail tail = real::CommandTail();
        real::TailWord(tail.text, tail.length, index, word.text, sizeof word.text);
    }
    return word;
}

void Halt(uint8_t exit_code) { real::EndProgram(exit_code); }

void RunError(uint8_t code, const char* place) {
    char line[160];
    char number[4];
    uint8_t n = code, digits = 0;
    // The digits come out last first, 203 as '3', '0', '2', and are written backwards below. The
    // test at the end lets code 0 still give one digit.
    do {
        number[digits++] = char('0' + n % 10);
        n = uint8_t(n / 10);
    } while (n != 0);
    size_t at = 0;
    // Text stops at 157 characters, so the line end always fits however long `place` is.
    const auto put = [&](const char* s) {
        while (*s && at < sizeof line - 3) line[at++] = *s++;
    };
    put("Runtime error ");
    while (digits > 0) line[at++] = number[--digits];
    put(" at ");
    put(place ? place : "?");
    line[at++] = '\r';
    line[at++] = '\n';
    real::WriteStandardOutput(line, uint16_t(at));
    real::EndProgram(code);
}

}  // namespace pc

// Ends through EndProgram so that the vectors are put back, with the same code 255 as the
// console's break check.
void DosEndOnCtrlC() { pc::real::EndProgram(255); }
