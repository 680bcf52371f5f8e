// picture.cpp -- fuzz target: any bytes as the picture section, from LoadPicture to display memory
//
// Each input is the GIF stream of a program file. The machine runs the
// picture path as the show does (VESA detection, mode 101h, LoadPicture) and
// must end normally with its heap free again; display memory and the colour
// table must be exactly what the plain model of the stream (picture_model.h)
// says, which also shows that nothing was written outside the image's place
// and nothing read past the data: the heap is filled with a pattern first, so
// that stale buffer bytes would turn into pixels the model does not have.
// Inputs of odd length run on the card with a 128 KB window.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "display/bank.h"
#include "display/vesa.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/private/memory_map.h"
#include "picture/picture.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/picture_model.h"

namespace {

volatile uint64_t observed = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnterPrivateDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> stream(data, size);
    const bool wide_window = size % 2 == 1;
    fuzz::WriteProgramFile(stream);

    // Powered on once per card: the mode set below clears display memory, the
    // decoder must free its buffers, and DOS closes the files at the end.
    static std::string card;
    if (card != (wide_window ? "vbe128" : "vbe")) {
        pc::MachineConfig config;
        config.card = card = wide_window ? "vbe128" : "vbe";
        pc::PowerOn(config);
    }
    uint32_t heap_before = 0, heap_after = 0;
    const int exit_code = pc::RunProgram([&] {
        DisplayInit();
        PictureInit();
        if (!DetectVesa()) fuzz::Fail("no VESA on the fuzzing card");
        SetVesaMode(1);
        std::memset(pc::detail::Ram(), 0xA5, pc::detail::kRamEnd - pc::detail::kRamBase);
        heap_before = pc::MaxAvail();
        LoadPicture("velmora.EXE", 0);
        heap_after = pc::MaxAvail();
    });
    if (exit_code != 0) fuzz::Fail("the picture path ended the program with exit code " + std::to_string(exit_code));
    if (heap_after != heap_before) fuzz::Fail("the decoder's buffers were not freed");

    static picture_model::Outcome want;
    picture_model::Model(stream, {wide_window ? 0x20000u : 0x10000u}, want);
    if (std::memcmp(PictureColours, want.colours.data(), want.colours.size()) != 0) {
        fuzz::Fail("PictureColours differ from the stream's colour table");
    }
    const std::span<const uint8_t> display = pc::DisplayMemory();
    if (display.size() != want.display.size()) fuzz::Fail("display memory is not 1 MiB");
    if (std::memcmp(display.data(), want.display.data(), display.size()) != 0) {
        size_t at = 0;
        while (display[at] == want.display[at]) ++at;
        fuzz::Fail("display memory differs from the model at byte " + std::to_string(at) + ": " +
                   std::to_string(display[at]) + " instead of " + std::to_string(want.display[at]) + " (" +
                   std::to_string(want.pixels) + " pixels expected)");
    }
    observed = observed + want.pixels + fuzz::Hash(std::span(display.data(), 4096));
    return 0;
}
