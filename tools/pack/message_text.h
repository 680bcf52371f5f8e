// message_text.h -- the ticker message: UTF-8 text to the stored message section and back
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pack {

inline constexpr size_t kMessageSectionSize = 765;
inline constexpr uint8_t kMessageLineEnd = 13;   // the show takes this byte and the next as a line end
inline constexpr uint8_t kMessageEndMark = 26;   // Ctrl-Z as the very last byte: dropped by the show

// UTF-8 text -> code page 437 with CR LF line ends, spaces up to 764 bytes, a
// Ctrl-Z as byte 765, every byte complemented. One line end at the very end of
// the text is the file's own and is dropped. Throws PackError (kExitBadInput)
// listing every character code page 437 lacks with its line and column, and
// saying by how many bytes a text too long is over; a text saved as UTF-16
// gets one line saying so.
// With `repeat`, copies of the text, each after a line end, fill the room the
// spaces would take, as many as fit whole.
std::vector<uint8_t> EncodeMessageSection(std::string_view utf8, std::string_view source_name, bool repeat = false);

// The characters of the text that are meant to join their neighbours (box
// lines, blocks, shades), each once, in the order they first occur, separated
// by spaces; "" when there is none. The show draws them 8 dots wide on a
// 16-dot pitch, so they never join.
std::string JoiningCharacters(std::string_view utf8);

// The spaces between the end of the text and the end mark of a stored section.
size_t MessagePadding(std::span<const uint8_t> section);

// The ticker moves 2 pixels a frame and a character is 16 pixels wide: 8 frames of 59.94 Hz a byte.
inline constexpr double kTickerSecondsPerByte = 8.0 * 1001.0 / 60000.0;

// A stored section back to UTF-8 as the screen shows it: line ends as '\n',
// the final Ctrl-Z and the padding before it dropped.
std::string DecodeMessageSection(std::span<const uint8_t> section);

}  // namespace pack
