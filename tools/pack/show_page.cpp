// show_page.cpp -- the page player with a show in it
#include "tools/pack/show_page.h"

#include <cstring>
#include <string>

#include "show/resource_base.h"
#include "tools/pack/pack_error.h"

namespace pack {

std::string Base64(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four digits for each group of three bytes begun: 4 bytes need 8 digits.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = uint32_t(bytes[i]) << 16;
        if (n > 1) group |= uint32_t(bytes[i + 1]) << 8;
        if (n > 2) group |= bytes[i + 2];
        // n bytes fill n + 1 digits and '=' takes the rest: the single byte 0x4D gives "TQ==".
        for (size_t d = 0; d < 4; ++d) out.push_back(d <= n ? kDigits[(group >> (18 - 6 * d)) & 63] : '=');
    }
    return out;
}

std::vector<uint8_t> PageShowFile(const ResourceSections& sections) {
    // The zeros leave the packed flag at 0, so CodePart takes the whole mark as the code, and
    // AssembleShow then sets the base to the mark's size.
    std::vector<uint8_t> mark(kBaseMarkBytes, 0);
    std::memcpy(mark.data(), kResourceBaseTag, sizeof kResourceBaseTag);
    return AssembleShow(mark, sections, "the page's show file");
}

std::vector<uint8_t> AssemblePage(std::string_view player, const ResourceSections& sections,
                                  std::string_view player_name) {
    const size_t slot = player.find(host::kPageShowSlot);
    // The second search starts one character further on, so it finds only another slot. With two
    // slots it would be unclear which one to fill.
    if (slot == std::string_view::npos || player.find(host::kPageShowSlot, slot + 1) != std::string_view::npos) {
        throw PackError(kExitBadInput, std::string(player_name) +
                                           ": not a page player (it needs one empty show slot); rebuild it with `make web`");
    }
    const std::string_view close = "</script>";
    // The slot's text ends with the closing tag, and the data goes directly before it, inside the
    // script element.
    const size_t insert_at = slot + host::kPageShowSlot.size() - close.size();
    const std::string data = Base64(PageShowFile(sections));
    std::vector<uint8_t> page;
    page.reserve(player.size() + data.size());
    page.insert(page.end(), player.begin(), player.begin() + std::ptrdiff_t(insert_at));
    page.insert(page.end(), data.begin(), data.end());
    page.insert(page.end(), player.begin() + std::ptrdiff_t(insert_at), player.end());
    return page;
}

}  // namespace pack
