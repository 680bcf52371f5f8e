// resource_base.h -- where the resource block starts in the program file
//
// The build step (and velmora-pack) writes the base into a marked constant of
// the linked executable: the 16-byte tag below, then the base and a packed
// flag, both 32-bit little-endian. An executable that was never packed keeps
// the default base 8710.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr char kResourceBaseTag[16] = "VELMORA:BASE:v1";   // 15 characters and a zero
inline constexpr uint32_t kDefaultResourceBase = 8710;

struct ResourceBaseMark {
    char tag[16];
    uint32_t base;
    uint32_t packed;
};

// The base the show reads its block at: the one the build left in this
// executable, unless a front end whose program file is not this executable
// (the browser page) set the one it read from the show file's own mark.
uint32_t ResourceBase();
void SetResourceBase(uint32_t base);

// The marks a show file holds (it has one): how many, and where the first is
// and what it says. Marks are counted in the code only, which comes first: up
// to the first mark's base when it says packed and the base lies between its
// end and the file's end, else the whole file. cut_off: the file ends inside
// the first one's values.
struct FoundBaseMarks {
    size_t count = 0;
    size_t offset = 0;
    uint32_t base = 0;
    uint32_t packed = 0;
    bool cut_off = false;
};
FoundBaseMarks FindBaseMarks(std::span<const uint8_t> file);
inline constexpr size_t kBaseMarkBytes = sizeof(ResourceBaseMark);

// Section offsets within the block.
inline constexpr uint32_t kGlyphSectionOffset = 0;
inline constexpr uint32_t kCycleSectionOffset = 5120;
inline constexpr uint32_t kMessageSectionOffset = 5888;
inline constexpr uint32_t kPictureSectionOffset = 6653;

