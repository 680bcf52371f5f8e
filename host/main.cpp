// main.cpp -- velmora.EXE
#include "host/command_line.h"

int main(int argc, char** argv) { return host::Main(argc, argv); }
