// picture_fuzz.cpp -- LoadPicture on any bytes: it must end, and touch nothing
// outside its tables, its buffers and display memory
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "display/bank.h"
#include "display/vesa.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "picture/picture.h"

namespace {

// A working directory of the fuzzer's own, made once.
const std::filesystem::path& Directory() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::filesystem::current_path(pattern);
        return std::filesystem::path(pattern);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(Directory() / "velmora.EXE", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    pc::PowerOn(pc::MachineConfig{});
    pc::RunProgram([] {
        DisplayInit();
        if (!DetectVesa()) pc::Halt(99);
        SetVesaMode(1);
        LoadPicture("velmora.EXE", 0);
        pc::Halt(0);
    });
    return 0;
}
