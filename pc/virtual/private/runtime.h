// runtime.h -- the run time's start-of-run resets
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/virtual/machine.h"
#include "pc/regs.h"

namespace pc::detail {

void HeapReset(uint32_t heap_bytes);
void FilesReset();             // closes what a run left open
void DriveReset(const std::string& drive, const std::string& program_file, const std::string& program_path);
void RunTimeReset(const std::vector<std::string>& args);
void TraceReset();
bool Tracing();
void TraceInt10(const Regs& regs);
void TracePort(TraceEvent::Kind kind, uint16_t port, uint8_t value);

}  // namespace pc::detail
