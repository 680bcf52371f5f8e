// run_show.h -- the program's entry: the whole show as one straight sequence
//
// Called by the host inside pc::RunProgram. Never returns: every path ends
// the program with an exit code (0 normally, "H" or "/h", and the console
// messages; a run-time error number; 1 from the picture decoder).
#pragma once

[[noreturn]] void RunShow();

// RunShow's start, up to its ticker: the picture faded in, the ticker's strips
// allocated. Returns only when the show goes on to the ticker (velmora-pack
// --info runs it to time the start).
void StartShow();

// The name the show opens its own program file by.
inline constexpr char kProgramFile[] = "velmora.EXE";
