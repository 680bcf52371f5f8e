// pc_fixture.h -- a fresh machine for each test, and the few BIOS calls the tests make
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/virtual/machine.h"
#include "pc/regs.h"

namespace pc_test {

inline pc::MachineConfig Config(std::string card = "vbe") {
    pc::MachineConfig config;
    config.card = std::move(card);
    return config;
}

// Whether a body may end the program before it returns. A program that ends
// with exit code 0 before its body has returned would pass a test whose
// checks never ran, so by default that fails the test.
enum class Ending { BodyReturns, ProgramMayEnd };

// Runs `body` as the program on the machine as it is; returns the exit code.
inline int RunBody(const std::function<void()>& body, Ending ending = Ending::BodyReturns) {
    bool returned = false;
    const int exit_code = pc::RunProgram([&] {
        body();
        returned = true;
    });
    if (ending == Ending::BodyReturns && exit_code == 0 && !returned) {
        ADD_FAILURE() << "the program ended with exit code 0 before the test's body had run to its end";
    }
    return exit_code;
}

// Powers on and runs `body` as the program; returns the exit code.
inline int RunFresh(const std::function<void()>& body, const pc::MachineConfig& config = Config(),
                    Ending ending = Ending::BodyReturns) {
    pc::PowerOn(config);
    return RunBody(body, ending);
}

inline pc::Regs Int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx;
    pc::Int10(r);
    return r;
}

// 3DAh bit 3 polled the way a retrace wait does: out of any retrace, then into the next.
inline void WaitRetrace() {
    while (pc::In(0x3DA) & 8) {
    }
    while (!(pc::In(0x3DA) & 8)) {
    }
}

inline void SetDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
    pc::Out(0x3C8, index);
    pc::Out(0x3C9, r);
    pc::Out(0x3C9, g);
    pc::Out(0x3C9, b);
}

// Every card profile has exactly one row in a table of cases (rows name their card in `card`),
// so that a new profile cannot go untested.
template <typename Rows>
void ExpectOneRowPerCardProfile(const Rows& rows) {
    const auto profiles = pc::CardProfiles();
    EXPECT_EQ(std::size(rows), profiles.size()) << "rows for profiles that do not exist, or twice";
    for (const pc::CardProfile& profile : profiles) {
        const auto count = std::count_if(std::begin(rows), std::end(rows), [&](const auto& row) { return profile.name == row.card; });
        EXPECT_EQ(count, 1) << "card profile " << profile.name << " needs one row";
    }
}

// A host wall clock that only the machine's sleeps move, and the test when it
// plays a busy or stopped host (Pass): pacing comes out exact on any host,
// however loaded. The machine keeps a share of it until the next PowerOn.
class FakeWall {
public:
    // `config` with this clock and its sleep hook. At real speed a machine
    // that reads it over and over without sleeping is spinning: that fails
    // the test and powers off, where it would otherwise never end.
    pc::MachineConfig Attach(pc::MachineConfig config) const {
        const bool real = config.speed == pc::Speed::Real;
        config.wall_ns = [s = state_, real] {
            ++s->reads;
            if (real && ++s->reads_unmoved == kSpinReads) {
                ADD_FAILURE() << "the machine reads the wall clock without sleeping";
                pc::RequestPowerOff(99, "");
            }
            return s->now_ns;
        };
        config.sleep = [s = state_](int64_t ns) {
            EXPECT_GE(ns, 0);
            s->sleeps.push_back(ns);
            s->Move(ns);
        };
        return config;
    }
    int64_t Ns() const { return state_->now_ns; }
    void Pass(int64_t ns) const { state_->Move(ns); }
    const std::vector<int64_t>& Sleeps() const { return state_->sleeps; }
    int64_t SleptNs() const {
        int64_t total = 0;
        for (int64_t ns : state_->sleeps) total += ns;
        return total;
    }
    uint64_t Reads() const { return state_->reads; }

private:
    static constexpr uint64_t kSpinReads = 1'000;   // a run 600 ms behind reads it some 40 times
    struct State {
        int64_t now_ns = 0;
        std::vector<int64_t> sleeps;   // as the machine asked for them
        uint64_t reads = 0;
        uint64_t reads_unmoved = 0;
        void Move(int64_t ns) {
            now_ns += ns;
            if (ns != 0) reads_unmoved = 0;
        }
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// 64-bit FNV-1a of a frame, for comparing runs.
inline uint64_t Hash(const pc::Frame& frame) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t px : frame.pixels) {
        for (int i = 0; i < 4; ++i) {
            h ^= (px >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    return h;
}

}  // namespace pc_test
