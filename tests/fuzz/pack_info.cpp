// pack_info.cpp -- fuzz target: any bytes as the program file that velmora-pack --info describes
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/check_pack_info.h"

namespace {
volatile uint64_t observed = 0;   // keeps the work observable
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    observed = observed + fuzz::CheckPackInfo({data, size});
    return 0;
}
