// image_data.h -- the show's decoder counting what it would draw: velmora-pack's verdict on a picture
//
// The same code reader and table rules as the show's DecodeImage
// (picture/lzw_codes.h): the same codes, strings and stops, counted instead
// of drawn, on the bytes in memory instead of the program file.
#pragma once

#include <cstdint>
#include <span>

struct ImageDataFacts {
    bool decoded = false;           // the minimum code size and depth are ones it decodes
    bool leading_clear = false;     // the first code is a clear code
    bool end_code = false;          // decoding ended at an end code, not at the end of the data
    uint64_t pixels = 0;            // pixels of all strings, also beyond the image
    uint64_t strings = 0;           // strings, one for each code that is not a clear or end code
    uint32_t longest = 0;           // the longest string
    uint32_t clears = 0;            // clear codes, the first among them
    uint32_t codes_above_table = 0; // codes above NextFree
    uint32_t codes_past_full = 0;   // data codes while the table is full
    uint32_t blocks = 0;            // sub-blocks gathered
    uint64_t payload = 0;           // their bytes
    uint64_t after = 0;             // bytes taken from the stream: past the terminating block, or all
};

// `data` starts at the minimum code size byte; `bits_per_pixel` is the
// global table's depth, as DecodeImage takes it from the header.
ImageDataFacts DecodeImageData(std::span<const uint8_t> data, uint8_t bits_per_pixel);
