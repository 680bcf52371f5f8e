// cp437.h -- code page 437, the PC's character set, shown as Unicode text
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace host {

// The character each of the 256 codes draws, the control codes as their glyphs
// (01h the smiling face); 00h draws a blank.
char32_t Cp437ToUnicode(uint8_t code);

// The codes as UTF-8.
std::string Cp437ToUtf8(std::span<const uint8_t> codes);

}  // namespace host
