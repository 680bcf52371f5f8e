// show_file.h -- a show file: the program's code with the resource block behind it
//
// The code carries a marked constant: the 16 bytes "VELMORA:BASE:v1\0", then
// the base (u32 little-endian), then a packed flag (u32). The packer sets the
// base to the code's size and the flag to 1; the show reads the sections at
// base + 0, 5120, 5888 and 6653.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pack {

struct BaseMark {
    size_t offset = 0;   // of the tag in the file
    uint32_t base = 0;
    uint32_t packed = 0;
};

// The one mark in the file. Throws PackError (kExitBadInput) when there is none or more than one.
BaseMark FindBaseMark(std::span<const uint8_t> file, std::string_view source_name);

// The code of a program file: all of it, or the bytes before the block when it was packed before.
std::span<const uint8_t> CodePart(std::span<const uint8_t> file, const BaseMark& mark, std::string_view source_name);

struct ResourceSections {
    std::vector<uint8_t> glyphs;    // 5120 bytes
    std::vector<uint8_t> cycle;     // 768 bytes
    std::vector<uint8_t> message;   // 765 bytes, stored complemented
    std::vector<uint8_t> picture;   // a GIF stream, at least one byte
};

// The code of `code_file` followed by the block, with the base patched.
// Throws PackError (kExitBadInput) when a section has the wrong size.
std::vector<uint8_t> AssembleShow(std::span<const uint8_t> code_file, const ResourceSections& sections,
                                  std::string_view code_name);

// Throws PackError (kExitBadInput) naming the file and the reason.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Writes a temporary file beside `path` and renames it into place, so that a
// failed write leaves any old file as it was. Throws PackError (kExitCannotWrite).
void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, unsigned mode);

uint32_t ReadU32(std::span<const uint8_t> bytes, size_t offset);

}  // namespace pack
