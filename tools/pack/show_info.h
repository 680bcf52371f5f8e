// show_info.h -- velmora-pack --info: what a show file holds and what the show will make of it
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pack {

struct ShowInfo {
    std::string report;       // lines, each ending in '\n'
    bool can_be_show = false; // false when the show would fail or the picture cannot be drawn
};

// With `host_path` (the file's own path), a show whose picture the decoder
// draws whole is also started on a virtual PC to time its ticker's start.
ShowInfo DescribeShow(std::span<const uint8_t> file, std::string_view name, const std::string& host_path = "");

}  // namespace pack
