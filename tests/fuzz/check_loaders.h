// check_loaders.h -- what must hold after the three resource loaders read any program file
//
// The bytes are a program file whose resource block starts at byte 0. The
// loaders run in the show's order; the file must be read whole or the run
// must end with run-time error 100 from the first section the file ends in
// (nothing else, above all no index error: a 765-byte message always fits).
// After a full read the tables hold the sections as stored and the ticker
// line is what the plain layout below makes of the message: 40 spaces; the
// text, each CR and the byte after it as five spaces (a CR as the very last
// byte as four); no final Ctrl-Z; 5 spaces.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "pc/virtual/machine.h"
#include "show/loaders.h"
#include "show/resource_base.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

namespace loader_model {

inline std::vector<uint8_t> TickerLine(std::span<const uint8_t> stored_message) {
    std::vector<uint8_t> line(40, ' ');
    for (size_t i = 0; i < stored_message.size();) {
        const uint8_t c = uint8_t(~stored_message[i]);
        if (c != 13) {
            line.push_back(c);
            ++i;
        } else if (i + 1 < stored_message.size()) {
            line.insert(line.end(), 5, ' ');
            i += 2;
        } else {
            line.insert(line.end(), 4, ' ');
            ++i;
        }
    }
    if (line.back() == 26) line.pop_back();
    line.insert(line.end(), 5, ' ');
    return line;
}

}  // namespace loader_model

// Writes "velmora.EXE" on ProgramDrive().
inline uint64_t CheckLoaders(std::span<const uint8_t> file) {
    WriteProgramFile(file);
    pc::MachineConfig config;
    config.drive = ProgramDrive();
    pc::PowerOn(config);
    GlyphTablePtr = pc::FarPtr{};
    const int exit_code = pc::RunProgram([] {
        LoadGlyphTable("velmora.EXE", int32_t(kGlyphSectionOffset));
        LoadCycleTable("velmora.EXE", int32_t(kCycleSectionOffset));
        LoadMessage("velmora.EXE", int32_t(kMessageSectionOffset));
    });

    const size_t size = file.size();
    const int want = size < kPictureSectionOffset ? 100 : 0;
    if (exit_code != want) {
        Fail("a program file of " + std::to_string(size) + " bytes ended the loaders with " +
             std::to_string(exit_code) + ", not " + std::to_string(want));
    }
    const bool glyphs_read = size >= kCycleSectionOffset;
    if ((GlyphTablePtr == pc::FarPtr{}) == glyphs_read) Fail("GlyphTablePtr set although the table was not read whole, or not set");
    if (exit_code != 0) return size;

    if (std::memcmp(GlyphTable, file.data() + kGlyphSectionOffset, sizeof GlyphTable) != 0) {
        Fail("GlyphTable is not the glyph section");
    }
    if (std::memcmp(CycleTable, file.data() + kCycleSectionOffset, sizeof CycleTable) != 0) {
        Fail("CycleTable is not the cycle section");
    }
    const std::vector<uint8_t> line =
        loader_model::TickerLine(file.subspan(kMessageSectionOffset, kPictureSectionOffset - kMessageSectionOffset));
    if (MessageLength != line.size() || std::memcmp(MessageBuffer, line.data(), line.size()) != 0) {
        Fail("the ticker line differs from the message's layout (MessageLength " + std::to_string(MessageLength) +
             ", expected " + std::to_string(line.size()) + ")");
    }
    return Hash(std::span(MessageBuffer, MessageLength));
}

}  // namespace fuzz
