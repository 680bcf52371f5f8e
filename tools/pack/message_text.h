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

// What the packer makes of a text, character by character, before any
// message is written: its code page 437 bytes and every fault, each with the
// place of the characters at fault (byte offsets into the UTF-8 text given,
// for a page to mark them where they stand).
struct MessageFault {
    size_t offset = 0;      // of the first byte at fault
    size_t length = 0;      // bytes at fault
    size_t line = 1, column = 1;   // column in characters, from 1
    std::string what;       // "... is not in code page 437; use spaces"
};
struct MessageScan {
    bool utf16 = false;                 // the text is UTF-16: nothing else was looked at
    std::vector<uint8_t> text;          // code page 437 with CR LF line ends, no padding or end mark
    std::vector<MessageFault> faults;   // in the order of the text, the first kMaxMessageFaults
    size_t faults_not_kept = 0;         // the faults after those
    size_t over_from = std::string_view::npos;  // offset of the first character beyond the section's room
};
MessageScan ScanMessage(std::string_view utf8);
// Faults kept with their text: a 4 MiB file of faults would otherwise take hundreds of MB.
inline constexpr size_t kMaxMessageFaults = 1000;

// The room for text in a section: all of it but the end mark.
inline constexpr size_t kMessageRoom = kMessageSectionSize - 1;

// UTF-8 text -> code page 437 with CR LF line ends, spaces up to 764 bytes, a
// Ctrl-Z as byte 765, every byte complemented. One line end at the very end of
// the text is the file's own and is dropped. Throws PackError (kExitBadInput)
// listing every character code page 437 lacks with its line and column, and
// saying by how many bytes a text too long is over; a text saved as UTF-16
// gets one line saying so.
// With `repeat`, copies of the text, each after a line end, fill the room the
// spaces would take, as many as fit whole.
std::vector<uint8_t> EncodeMessageSection(std::string_view utf8, std::string_view source_name, bool repeat = false);

// What velmora-pack notes about a message it has packed into `section`, one
// line each (without the file's name): joining characters, and a long run of
// spaces after the text.
std::vector<std::string> MessageNotes(std::string_view utf8, std::span<const uint8_t> section, bool repeat);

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
