// program.h -- the real PC's own state: start-up, the program's end, the break check, its own file
#pragma once

#include <cstdint>

namespace pc::real {

// Called by the DOS program's entry before the show (main.cpp): finds the
// program's own path, hooks INT 1Bh, 23h and 24h. `program_file` is the bare
// name the show opens its own file by; it opens the program's own path.
void StartProgram(const char* program_file);

// Puts the hooked vectors back and ends through INT 21h/4Ch (program.cpp).
[[noreturn]] void EndProgram(uint8_t exit_code);

// The console's break check (console.cpp): a Ctrl+Break caught while the
// check is on writes "^C" and a line end and ends the program with 255.
void CheckBreakAtConsole();

// The program's full path from after its environment (DOS 3 and later), or
// "" where DOS gives none.
const char* OwnPath();
// Whether `name` is the show's own file, the bare name it opens it by (any case).
bool IsProgramFile(const char* name);

// Text onto DOS standard output (handle 1).
void WriteStandardOutput(const char* text, uint16_t bytes);

}  // namespace pc::real

extern "C" {
// The flags the INT 1Bh and 24h handlers share with C++ (start.S).
extern volatile uint8_t DosCheckBreak;
extern volatile uint8_t DosBreakPending;
extern volatile uint8_t DosScanPending;   // ReadKey gave 0: the scan code comes next
extern volatile uint16_t DosCriticalCode;
void DosBreakHandler();
void DosCriticalHandler();
void DosCtrlCHandler();
[[noreturn]] void DosEndOnCtrlC();
}
