// base_marks.cpp -- finding the base mark in a show file (the page's front end and velmora-pack)
//
// Apart from resource_base.cpp, so that a reader links without a mark of its own.
#include <algorithm>

#include "show/resource_base.h"

FoundBaseMarks FindBaseMarks(std::span<const uint8_t> file) {
    const auto tag = reinterpret_cast<const uint8_t*>(kResourceBaseTag);
    const auto search = [&](auto from, auto to) { return std::search(from, to, tag, tag + sizeof kResourceBaseTag); };
    FoundBaseMarks found;
    const auto first = search(file.begin(), file.end());
    if (first == file.end()) return found;
    found.count = 1;
    found.offset = size_t(first - file.begin());
    if (found.offset + kBaseMarkBytes > file.size()) {
        found.cut_off = true;
        return found;
    }
    const auto u32 = [&](size_t at) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = value << 8 | file[at + size_t(i)];
        return value;
    };
    found.base = u32(found.offset + sizeof kResourceBaseTag);
    found.packed = u32(found.offset + sizeof kResourceBaseTag + 4);
    // The code comes before the block, so its mark is the first; further
    // marks count only in the code, so that the block's bytes (a picture may
    // hold the tag) never make a show ambiguous.
    const bool block_behind =
        found.packed != 0 && found.base >= found.offset + kBaseMarkBytes && found.base <= file.size();
    const auto code_end = block_behind ? file.begin() + found.base : file.end();
    for (auto it = first + 1; (it = search(it, code_end)) != code_end; ++it) ++found.count;
    return found;
}
