// main.cpp -- the DOS program's entry: the real PC's start-up, then the show
#include "pc/real/program.h"
#include "show/run_show.h"

extern "C" [[noreturn]] void DosMain() {
    pc::real::StartProgram(kProgramFile);
    RunShow();
}
