// cp437.h -- code page 437 as the PC's screen draws it, and UTF-8 both ways
//
// The one table of the PC's character set: the host shows text rows with it,
// velmora-pack turns a UTF-8 message and typeface into bytes with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pc {

// The character that the screen shows for a byte; bytes 1 to 31 and 127 are pictures (☺, ♥, →, ⌂).
char32_t Cp437CodePoint(uint8_t byte);

// The byte that shows the character, if code page 437 has it. U+0000 gives byte 0.
std::optional<uint8_t> Cp437Byte(char32_t code_point);

// Reads one UTF-8 sequence at pos and moves pos past it. Returns false for a
// malformed, overlong or surrogate sequence, with pos moved past one byte.
bool NextUtf8(std::string_view text, size_t& pos, char32_t& code_point);

void AppendUtf8(std::string& out, char32_t code_point);

// The bytes as the screen shows them, in UTF-8; 00h is a blank.
std::string Cp437ToUtf8(std::span<const uint8_t> bytes);

// "'ä' (U+00E4)" for messages; a control or direction character is named by its number only.
std::string DescribeCharacter(char32_t code_point);

// Characters that change a terminal line rather than show on it: the C0 and
// C1 controls, DEL, and the marks that reorder text (U+202E) or break lines.
bool IsHiddenCharacter(char32_t code_point);

// Text as one terminal line shows it safely: NUL as \0, other hidden
// characters as \u202e (controls below 80h as \x1b), a byte that is not
// UTF-8 as \xff, a backslash doubled. Everything else stays as it is.
std::string EscapedText(std::string_view text);

}  // namespace pc
