// picture_check.h -- what the show's decoder will make of a GIF stream
//
// The show reads the header and logical screen descriptor, the global colour
// table, and then the image descriptor right behind it; it skips nothing and
// reads no extensions or local tables. The check follows the same road, and
// runs the show's own decoder over the image data to count what it draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pack {

struct PictureReport {
    std::vector<std::string> facts;     // the stream's values, one line each
    std::vector<std::string> warnings;  // what the show does that the picture's maker may not expect
    std::string stop;                   // empty, or why the show cannot show it ("the decoder stops here: ...")
    bool Showable() const { return stop.empty(); }
};

PictureReport CheckShowGif(std::span<const uint8_t> gif);

}  // namespace pack
