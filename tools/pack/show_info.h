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

ShowInfo DescribeShow(std::span<const uint8_t> file, std::string_view name);

}  // namespace pack
