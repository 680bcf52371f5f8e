// page_slot.h -- where a page made by velmora-pack holds its show file; read by the page player, written by the packer
//
// The page player holds one empty slot, the element below; a page fills it
// with a show file in base64 (tools/pack/show_page.h writes it).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace host {

inline constexpr std::string_view kPageShowSlot = R"(<script type="application/octet-stream" id="velmora-show"></script>)";

// The show file in a page's slot. is_page: the bytes hold the slot once;
// readable: its text is base64 (white space aside). An empty slot (the bare
// player) gives an empty file.
struct PageShow {
    bool is_page = false;
    bool readable = false;
    std::vector<uint8_t> file;
};
PageShow ShowFileOfPage(std::span<const uint8_t> page);

// The bytes of base64 text (white space aside); nullopt when it is not base64.
std::optional<std::vector<uint8_t>> FromBase64(std::string_view text);

}  // namespace host
