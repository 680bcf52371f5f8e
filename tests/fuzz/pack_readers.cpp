// pack_readers.cpp -- fuzz target: any bytes as the packer's message, font and colour text files
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/check_pack_readers.h"

namespace {
volatile uint64_t observed = 0;   // keeps the work observable
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    observed = observed + fuzz::CheckPackReaders({data, size});
    return 0;
}
