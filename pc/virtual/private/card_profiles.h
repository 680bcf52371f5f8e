// card_profiles.h -- what each card profile's video BIOS answers
#pragma once

#include <cstdint>
#include <string_view>

namespace pc::detail {

enum class ModeListKind : uint8_t {
    Standard,          // 0101h 0103h 0105h FFFFh
    EndFirst,          // FFFFh before 0101h
    AtIndex100,        // 100 other entries, then 0101h
    AtIndex101,        // 101 other entries, then 0101h
};

struct CardAnswers {
    std::string_view name;
    std::string_view description;
    bool vbe;                     // false: functions 4Fxxh unsupported, AX unchanged
    uint16_t info_ax;             // AX from 4F00h
    char signature[4];
    ModeListKind mode_list;
    uint16_t mode_info_ax;        // AX from 4F01h for a mode of the card
    uint16_t mode_attributes;
    uint8_t window_a_attributes;  // bit 0 exists, bit 1 readable, bit 2 writeable
    uint8_t window_b_attributes;
    uint16_t granularity_kb;
    uint16_t window_kb;
};

// nullptr when there is no such profile.
const CardAnswers* FindCard(std::string_view name);

}  // namespace pc::detail
