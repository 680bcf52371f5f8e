// message_text.cpp -- the ticker message: UTF-8 text to the stored message section and back
#include "tools/pack/message_text.h"

#include <string>

#include "pc/virtual/cp437.h"
#include "tools/pack/pack_error.h"

namespace pack {
namespace {

// A byte order mark, or a zero in every other byte: what a text saved as UTF-16 looks like.
bool LooksLikeUtf16(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return true;
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return false;
    bool even_zero = true, odd_zero = true;
    for (size_t i = 0; i < bytes.size(); ++i) (i % 2 ? odd_zero : even_zero) &= bytes[i] == 0;
    return even_zero != odd_zero;
}

// Box lines, blocks and shades: drawn to meet their neighbours, which 8-dot glyphs on a 16-dot pitch never do.
bool MeantToJoin(char32_t cp) { return cp >= 0x2500 && cp <= 0x259F; }

}  // namespace

std::vector<uint8_t> EncodeMessageSection(std::string_view utf8, std::string_view source_name, bool repeat) {
    const std::string name(source_name);
    if (LooksLikeUtf16(utf8)) throw PackError(kExitBadInput, name + ": this text is UTF-16: save it as UTF-8");
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
    if (utf8.ends_with("\r\n")) {
        utf8.remove_suffix(2);
    } else if (utf8.ends_with('\n') || utf8.ends_with('\r')) {
        utf8.remove_suffix(1);
    }

    std::vector<uint8_t> text;
    std::string errors;
    size_t line = 1, column = 1, pos = 0;
    const auto fail = [&](const std::string& what) {
        errors += name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what + "\n";
    };
    while (pos < utf8.size()) {
        char32_t cp = 0;
        if (!pc::NextUtf8(utf8, pos, cp)) {
            fail("not UTF-8 (byte " + std::to_string(static_cast<uint8_t>(utf8[pos - 1])) + ")");
            ++column;
            continue;
        }
        if (cp == U'\r' || cp == U'\n') {
            if (cp == U'\r' && pos < utf8.size() && utf8[pos] == '\n') ++pos;
            text.push_back(kMessageLineEnd);
            text.push_back(10);
            ++line;
            column = 1;
            continue;
        }
        const auto byte = pc::Cp437Byte(cp);
        if (!byte || *byte == 0) {
            fail(pc::DescribeCharacter(cp) + " is not in code page 437" + (cp == U'\t' ? "; use spaces" : ""));
        } else if (*byte == kMessageLineEnd) {
            // The show reads byte 13 as a line end and swallows the byte after it.
            fail(pc::DescribeCharacter(cp) + " is byte 13, which the show reads as a line end; use '\u266B' (U+266B)");
        } else {
            text.push_back(*byte);
        }
        ++column;
    }

    const size_t needed = text.size() + 1;  // and the end mark
    if (needed > kMessageSectionSize) {
        const size_t over = needed - kMessageSectionSize;
        errors += name + ": too long by " + std::to_string(over) + (over == 1 ? " byte" : " bytes") + ": the text takes " +
                  std::to_string(needed) + " bytes in code page 437 with its end mark, and the show holds " +
                  std::to_string(kMessageSectionSize) + "\n";
    }
    if (!errors.empty()) {
        errors.pop_back();
        throw PackError(kExitBadInput, errors);
    }

    if (repeat && !text.empty()) {
        const std::vector<uint8_t> once = text;
        while (text.size() + 2 + once.size() + 1 <= kMessageSectionSize) {
            text.push_back(kMessageLineEnd);
            text.push_back(10);
            text.insert(text.end(), once.begin(), once.end());
        }
    }
    // Padding goes before the end mark so that the Ctrl-Z stays the last byte, which the show drops.
    text.resize(kMessageSectionSize - 1, ' ');
    text.push_back(kMessageEndMark);
    for (uint8_t& b : text) b = static_cast<uint8_t>(~b);
    return text;
}

std::string JoiningCharacters(std::string_view utf8) {
    std::u32string seen;
    std::string out;
    size_t pos = 0;
    char32_t cp = 0;
    while (pos < utf8.size()) {
        if (!pc::NextUtf8(utf8, pos, cp) || !MeantToJoin(cp) || seen.find(cp) != std::u32string::npos) continue;
        seen += cp;
        if (!out.empty()) out += ' ';
        pc::AppendUtf8(out, cp);
    }
    return out;
}

size_t MessagePadding(std::span<const uint8_t> section) {
    size_t end = section.size();
    if (end && static_cast<uint8_t>(~section[end - 1]) == kMessageEndMark) --end;
    size_t spaces = 0;
    while (spaces < end && static_cast<uint8_t>(~section[end - 1 - spaces]) == ' ') ++spaces;
    return spaces;
}

std::string DecodeMessageSection(std::span<const uint8_t> section) {
    std::vector<uint8_t> text(section.begin(), section.end());
    for (uint8_t& b : text) b = static_cast<uint8_t>(~b);
    if (!text.empty() && text.back() == kMessageEndMark) text.pop_back();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == kMessageLineEnd) {
            out += '\n';
            ++i;  // the show swallows the byte after a CR, whatever it is
        } else {
            pc::AppendUtf8(out, pc::Cp437CodePoint(text[i]));
        }
    }
    return out;
}

}  // namespace pack
