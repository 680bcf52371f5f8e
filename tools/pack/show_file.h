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

// The most each input may hold, and what the refusal calls such a file.
struct InputLimit {
    size_t bytes;
    const char* what;   // "a message file"
};
inline constexpr InputLimit kTextFileLimit{size_t(4) << 20, "a text file"};
inline constexpr InputLimit kShowFileLimit{size_t(2) << 30, "a show"};   // the show's 32-bit file positions
inline constexpr InputLimit kAnyFileLimit{size_t(2) << 30, "an input file"};

// A regular file, or a pipe read until its writer closes it: a regular file
// larger than the limit is refused from its size, a pipe once it has given
// more; a pipe that gives nothing for 30 s (host::StallMilliseconds: no
// writer, or a writer that stalls) is given up; a device (a terminal, /dev/zero) is refused. Throws
// PackError (kExitBadInput) naming the file and the reason in one line.
std::vector<uint8_t> ReadWholeFile(const std::string& path, const InputLimit& limit = kAnyFileLimit);

// One file to write, by its name: a link is followed (the file it names is
// replaced, the link stays: host/common/output_names.h), a device or FIFO
// (host::IsDevice) is written as it is, any other name takes a hidden file
// .velmora-pack-PID-XXXXXX written beside it and renamed into place, so that
// a failed write leaves an older file as it was.
// Hidden files whose writer is gone (killed) are removed from the folder.
struct Output {
    std::string path;
    std::span<const uint8_t> bytes;
    unsigned mode;
};

// Writes all the outputs or none: every hidden file is written before any
// takes its name, and should one fail to, those already in place give their
// names back to the older files. Throws PackError (kExitCannotWrite).
void WriteFilesTogether(std::span<const Output> outputs);
void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, unsigned mode);

uint32_t ReadU32(std::span<const uint8_t> bytes, size_t offset);

}  // namespace pack
