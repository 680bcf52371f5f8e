// rounds.h -- the show once, or round after round (--loop, ?loop); used by the session and the page
#pragma once

#include <cstdint>
#include <functional>

#include "pc/virtual/machine.h"

namespace host {

// Powers the machine on at each round's start and runs `program`; `arm` adds
// the round's sinks after each pc::PowerOn. With `loop`, a second of the last
// screen, then the next round, the virtual time going on through them (so
// --until, screenshots and dumps count from the first power-on), until the
// machine is powered off. Gives the exit code of the last round.
int RunRounds(pc::MachineConfig config, bool loop, const std::function<void(int64_t start_ns)>& arm,
              const std::function<void()>& program);

}  // namespace host
