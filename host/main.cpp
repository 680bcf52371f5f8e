// main.cpp -- velmora.EXE: the show on the host
#include "host/command_line.h"
#include "show/run_show.h"

int main(int argc, char** argv) { return host::Main(argc, argv, kProgramFile, [] { RunShow(); }); }
