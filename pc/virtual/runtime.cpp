// runtime.cpp -- program end, the run-time error report, the command line, tracing
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "pc/virtual/private/clock.h"
#include "pc/virtual/private/costs.h"
#include "pc/virtual/private/runtime.h"

namespace pc {
namespace {

struct RunTime {
    // The program's own path is not stored here, so args[0] is what ParamStr(1) returns.
    std::vector<std::string> args;
    // Int10, In and Out test this before they record; the Trace functions append without checking
    // it.
    bool tracing = false;
    std::vector<TraceEvent> trace;
};

RunTime run_time;

}  // namespace

namespace detail {

void RunTimeReset(const std::vector<std::string>& args) {
    run_time.args = args;
    TraceReset();
}

void TraceReset() {
    run_time.tracing = false;
    run_time.trace.clear();
}

bool Tracing() { return run_time.tracing; }

// Int10 calls this before it dispatches, so the registers are the caller's inputs, not the
// results.
void TraceInt10(const Regs& regs) { run_time.trace.push_back(TraceEvent{TraceEvent::Kind::Int10, regs, 0, 0}); }

void TracePort(TraceEvent::Kind kind, uint16_t port, uint8_t value) {
    run_time.trace.push_back(TraceEvent{kind, Regs{}, port, value});
}

}  // namespace detail

void StartTrace() {
    run_time.trace.clear();
    run_time.tracing = true;
}

// The swap empties the log but leaves tracing on, so later calls gather into a new list.
std::vector<TraceEvent> TakeTrace() {
    std::vector<TraceEvent> events;
    events.swap(run_time.trace);
    return events;
}

int ParamCount() {
    detail::Spend(detail::cost::kRunTimeNs);
    return int(run_time.args.size());
}

// With two arguments, 1 and 2 give their text, while 3 or -1 gives an empty string.
ParamText ParamStr(int index) {
    detail::Spend(detail::cost::kRunTimeNs);
    ParamText param;
    const std::string text = index == 0 ? std::string("C:\\VELMORA.EXE")
                             : index < 0 || size_t(index) > run_time.args.size() ? std::string()
                                                                                 : run_time.args[size_t(index) - 1];
    // No longer than DOS's command tail lets an argument be.
    const size_t length = std::min(text.size(), sizeof param.text - 1);
    std::memcpy(param.text, text.data(), length);
    return param;
}

// The end travels as an exception, so a catch-all between here and RunProgram would keep the
// program running.
void Halt(uint8_t exit_code) { throw detail::ProgramEnd{exit_code}; }

// The code printed also becomes the exit code.
void RunError(uint8_t code, const char* place) {
    std::printf("Runtime error %u at %s\n", unsigned(code), place ? place : "?");
    std::fflush(stdout);
    throw detail::ProgramEnd{code};
}

}  // namespace pc
