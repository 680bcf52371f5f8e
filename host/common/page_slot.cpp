// page_slot.cpp -- a page's show file, from the base64 in its slot
#include "host/common/page_slot.h"

#include <optional>
#include <string_view>
#include <utility>

namespace host {
namespace {

// A base64 digit's value; -1 for any other byte.
int DigitValue(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<std::vector<uint8_t>> FromBase64(std::string_view text) {
    std::vector<uint8_t> out;
    // Four digits carry three bytes, so this is enough for the whole result; white space merely
    // makes it generous.
    out.reserve(text.size() / 4 * 3);
    uint32_t group = 0;
    int digits = 0, padding = 0;
    for (const char ch : text) {
        const uint8_t c = uint8_t(ch);
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            ++padding;
            // Padding shifts in six zero bits like a digit would, so a full group is 24 bits wide
            // whatever its padding and the shifts below hold for it.
            group <<= 6;
            ++digits;
        } else {
            const int value = DigitValue(c);
            if (value < 0 || padding > 0) return std::nullopt;   // no digit after the padding
            group = group << 6 | uint32_t(value);
            ++digits;
        }
        if (digits == 4) {
            // The count is not reset between groups, so padding after an already padded group also
            // ends up refused here or at the end.
            if (padding > 2) return std::nullopt;
            // "TWE=" has the digits 19, 22, 4 and one padding: the group is 4D6100h, and the two
            // bytes 4Dh and 61h come out, high byte first.
            for (int i = 0; i < 3 - padding; ++i) out.push_back(uint8_t(group >> (16 - 8 * i)));
            group = 0;
            digits = 0;
        }
    }
    // A group cut short is refused. Empty text passes and gives an empty vector, not nullopt.
    if (digits != 0) return std::nullopt;
    return out;
}

PageShow ShowFileOfPage(std::span<const uint8_t> page) {
    const std::string_view text(reinterpret_cast<const char*>(page.data()), page.size());
    const std::string_view close = "</script>";
    const std::string_view open = kPageShowSlot.substr(0, kPageShowSlot.size() - close.size());
    PageShow show;
    const size_t at = text.find(open);
    // Searching again from at + 1 finds a second slot; with two it would be unclear which holds
    // the show, so the bytes do not count as a page.
    if (at == std::string_view::npos || text.find(open, at + 1) != std::string_view::npos) return show;
    const size_t begin = at + open.size();
    const size_t end = text.find(close, begin);
    if (end == std::string_view::npos) return show;
    // Set before decoding, so a caller can tell a page with damaged base64 from bytes that are no
    // page.
    show.is_page = true;
    if (auto file = FromBase64(text.substr(begin, end - begin))) {
        show.readable = true;
        show.file = std::move(*file);
    }
    return show;
}

}  // namespace host
