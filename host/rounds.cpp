// rounds.cpp -- the show once, or round after round with a second of the last screen between
#include "host/rounds.h"

namespace host {

namespace {

constexpr int64_t kLoopPauseNs = 1'000'000'000;   // the last screen between two rounds

}  // namespace

int RunRounds(pc::MachineConfig config, bool loop, const std::function<void(int64_t start_ns)>& arm,
              const std::function<void()>& program) {
    for (int64_t start_ns = 0;; start_ns = pc::NowNs()) {
        config.start_ns = start_ns;
        pc::PowerOn(config);
        arm(start_ns);
        const int exit_code = pc::RunProgram(program);
        if (!loop || pc::PoweredOff()) return exit_code;
        const int stopped = pc::StayOn(kLoopPauseNs);
        if (stopped >= 0) return stopped;
    }
}

}  // namespace host
