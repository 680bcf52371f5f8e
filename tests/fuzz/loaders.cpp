// loaders.cpp -- fuzz target: any program file through LoadGlyphTable, LoadCycleTable and LoadMessage
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tests/fuzz/check_loaders.h"

namespace {
volatile uint64_t observed = 0;   // keeps the work observable
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The run-time error reports of short files, thousands a second.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    observed = observed + fuzz::CheckLoaders({data, size});
    return 0;
}
