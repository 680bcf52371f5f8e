// check_picture.h -- what must hold after any bytes went through the picture path
//
// The bytes are the GIF stream of a program file. The machine runs the
// picture path as the show does (VESA detection, mode 101h, LoadPicture) and
// must end normally with its heap free again; display memory and the colour
// table must be exactly what the plain model of the stream (picture_model.h)
// says, which also shows that nothing was written outside the image's place
// and nothing read past the data: the heap is filled with a pattern first, so
// that stale buffer bytes would turn into pixels the model does not have,
// and afterwards it must still hold the pattern outside the decoder's buffers.
// Streams whose length is 7 modulo 8 run on the card with a 128 KB window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "display/bank.h"
#include "display/vesa.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "pc/virtual/private/memory_map.h"
#include "picture/lzw_decoder.h"
#include "picture/picture.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/picture_model.h"

namespace fuzz {

inline bool UsesWideWindow(std::span<const uint8_t> stream) { return stream.size() % 8 == 7; }

// Writes "velmora.EXE" on ProgramDrive(). `reuse_machine`: power on
// only when the card changes (the fuzz target; nothing else may run between).
inline uint64_t CheckPicture(std::span<const uint8_t> stream, bool reuse_machine) {
    const bool wide_window = UsesWideWindow(stream);
    WriteProgramFile(stream);

    static std::string powered_card;
    const std::string card = wide_window ? "vbe128" : "vbe";
    if (!reuse_machine || powered_card != card) {
        pc::MachineConfig config;
        config.card = powered_card = card;
        config.drive = ProgramDrive();
        pc::PowerOn(config);
    }
    uint32_t heap_before = 0, heap_after = 0;
    constexpr uint8_t kPoison = 0xA5;
    const int exit_code = pc::RunProgram([&] {
        DisplayInit();
        PictureInit();
        if (!DetectVesa()) Fail("no VESA on the card " + card);
        SetVesaMode(1);
        std::memset(pc::detail::Ram(), kPoison, pc::detail::kRamEnd - pc::detail::kRamBase);
        heap_before = pc::MaxAvail();
        LoadPicture("velmora.EXE", 0);
        heap_after = pc::MaxAvail();
    });
    if (exit_code != 0) Fail("the picture path ended the program with exit code " + std::to_string(exit_code));
    if (heap_after != heap_before) Fail("the decoder's buffers were not freed");
    // Memory outside the decoder's heap blocks (its two buffers, the History
    // blocks it took) holds the pattern still.
    if (GatheredBuffer != pc::FarPtr{} || RawBuffer != pc::FarPtr{}) {
        const uint32_t a = pc::Linear(GatheredBuffer), b = pc::Linear(RawBuffer);
        const uint32_t low = std::min(a, b), high = std::max(a, b) + DecodeBufferSize;
        if (high - low != 2u * DecodeBufferSize) Fail("the decoder's buffers are not side by side");
        // Compared gap by gap: a byte loop made each run some 30 times slower.
        std::vector<std::pair<uint32_t, uint32_t>> blocks{{low, high}};
        for (uint16_t k = 0; k < HistoryBlockCount; ++k) {
            const uint32_t at = pc::Linear(HistoryBlocks[k]);
            blocks.emplace_back(at, at + HistoryBlockBytes);
        }
        std::sort(blocks.begin(), blocks.end());
        static const std::vector<uint8_t> pattern(pc::detail::kRamEnd - pc::detail::kRamBase, kPoison);
        const uint8_t* ram = pc::detail::Ram();
        auto holds_pattern = [&](uint32_t from, uint32_t to) {
            return to <= from || std::memcmp(ram + (from - pc::detail::kRamBase), pattern.data(), to - from) == 0;
        };
        uint32_t from = pc::detail::kRamBase;
        for (const auto& [begin, end] : blocks) {
            if (!holds_pattern(from, begin)) Fail("memory outside the decoder's heap blocks was written");
            from = std::max(from, end);
        }
        if (!holds_pattern(from, pc::detail::kRamEnd)) Fail("memory outside the decoder's heap blocks was written");
    }

    static picture_model::Outcome want;
    picture_model::Model(stream, {wide_window ? 0x20000u : 0x10000u}, want);
    if (std::memcmp(PictureColours, want.colours.data(), want.colours.size()) != 0) {
        Fail("PictureColours differ from the stream's colour table");
    }
    const std::span<const uint8_t> display = pc::DisplayMemory();
    if (display.size() != want.display.size()) Fail("display memory is not 1 MiB");
    if (std::memcmp(display.data(), want.display.data(), display.size()) != 0) {
        size_t at = 0;
        while (display[at] == want.display[at]) ++at;
        Fail("display memory differs from the model at byte " + std::to_string(at) + ": " +
             std::to_string(display[at]) + " instead of " + std::to_string(want.display[at]) + " (" +
             std::to_string(want.pixels) + " pixels expected)");
    }
    return want.pixels + Hash(display.first(4096));
}

}  // namespace fuzz
