// picture.cpp -- fuzz target: any bytes as the picture section, from LoadPicture to display memory
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/check_picture.h"

namespace {
volatile uint64_t observed = 0;   // keeps the work observable
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    observed = observed + fuzz::CheckPicture({data, size}, true);
    return 0;
}
