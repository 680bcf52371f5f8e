// base_marks.cpp -- finding the base mark in a show file (the page's front end and velmora-pack)
//
// Apart from resource_base.cpp, so that a reader links without a mark of its own.
#include <algorithm>

#include "show/resource_base.h"

FoundBaseMarks FindBaseMarks(std::span<const uint8_t> file) {
    const auto tag = reinterpret_cast<const uint8_t*>(kResourceBaseTag);
    FoundBaseMarks found;
    for (auto it = file.begin();; ++it) {
        it = std::search(it, file.end(), tag, tag + sizeof kResourceBaseTag);
        if (it == file.end()) break;
        if (found.count++ == 0) found.offset = size_t(it - file.begin());
    }
    if (found.count == 0) return found;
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
    return found;
}
