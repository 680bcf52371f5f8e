// message_text.cpp -- the ticker message: UTF-8 text to the stored message section and back
#include "tools/pack/message_text.h"

#include <cstdio>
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

// Spaces after the text worth a note: some 20 s of empty band.
constexpr size_t kLongPadding = 160;

}  // namespace

MessageScan ScanMessage(std::string_view utf8) {
    MessageScan scan;
    if (LooksLikeUtf16(utf8)) {
        scan.utf16 = true;
        return scan;
    }
    size_t pos = 0;
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
    // One line end at the very end is the file's own.
    size_t end = utf8.size();
    if (utf8.ends_with("\r\n")) {
        end -= 2;
    } else if (utf8.ends_with('\n') || utf8.ends_with('\r')) {
        end -= 1;
    }
    const std::string_view body = utf8.substr(0, end);

    size_t line = 1, column = 1;
    // The text of a fault is made only for those kept: a file of faults is counted quickly.
    const auto fail = [&](size_t at, auto&& what) {
        if (scan.faults.size() < kMaxMessageFaults) {
            scan.faults.push_back(MessageFault{at, pos - at, line, column, what()});
        } else {
            ++scan.faults_not_kept;
        }
    };
    while (pos < body.size()) {
        const size_t at = pos;
        char32_t cp = 0;
        if (!pc::NextUtf8(body, pos, cp)) {
            fail(at, [&] { return "not UTF-8 (byte " + std::to_string(static_cast<uint8_t>(body[pos - 1])) + ")"; });
            ++column;
            continue;
        }
        if (cp == U'\r' || cp == U'\n') {
            if (cp == U'\r' && pos < body.size() && body[pos] == '\n') ++pos;
            scan.text.push_back(kMessageLineEnd);
            scan.text.push_back(10);
            if (scan.text.size() > kMessageRoom && scan.over_from == std::string_view::npos) scan.over_from = at;
            ++line;
            column = 1;
            continue;
        }
        const auto byte = pc::Cp437Byte(cp);
        if (!byte || *byte == 0) {
            fail(at, [&] { return pc::DescribeCharacter(cp) + " is not in code page 437" + (cp == U'\t' ? "; use spaces" : ""); });
        } else if (*byte == kMessageLineEnd) {
            // The show reads byte 13 as a line end and swallows the byte after it.
            fail(at, [&] {
                return pc::DescribeCharacter(cp) + " is byte 13, which the show reads as a line end; use '\u266B' (U+266B)";
            });
        } else {
            scan.text.push_back(*byte);
            if (scan.text.size() > kMessageRoom && scan.over_from == std::string_view::npos) scan.over_from = at;
        }
        ++column;
    }
    return scan;
}

std::vector<uint8_t> EncodeMessageSection(std::string_view utf8, std::string_view source_name, bool repeat) {
    const std::string name(source_name);
    MessageScan scan = ScanMessage(utf8);
    if (scan.utf16) throw PackError(kExitBadInput, name + ": this text is UTF-16: save it as UTF-8");

    FaultList faults(name);
    for (const MessageFault& f : scan.faults) {
        faults.AddMade([&] { return name + ":" + std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.what; });
    }
    faults.AddUnlisted(scan.faults_not_kept);
    std::vector<uint8_t>& text = scan.text;
    const size_t needed = text.size() + 1;  // and the end mark
    if (needed > kMessageSectionSize) {
        const size_t over = needed - kMessageSectionSize;
        faults.Summary(name + ": too long by " + std::to_string(over) + (over == 1 ? " byte" : " bytes") +
                       ": the text takes " + std::to_string(needed) +
                       " bytes in code page 437 with its end mark, and the show holds " +
                       std::to_string(kMessageSectionSize));
    }
    faults.ThrowIfAny();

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

std::vector<std::string> MessageNotes(std::string_view utf8, std::span<const uint8_t> section, bool repeat) {
    std::vector<std::string> notes;
    if (const std::string joining = JoiningCharacters(utf8); !joining.empty()) {
        notes.push_back(joining +
                        " are meant to join their neighbours, but the ticker draws every character 8 dots wide "
                        "on a 16-dot pitch, so they stand apart (see the README's text section)");
    }
    if (const size_t spaces = MessagePadding(section); spaces >= kLongPadding) {
        char note[200];
        std::snprintf(note, sizeof note, "%zu spaces follow the text, about %.0f s of empty band before it starts again%s",
                      spaces, spaces * kTickerSecondsPerByte,
                      repeat ? "" : " (--repeat fills them with copies of the text)");
        notes.push_back(note);
    }
    return notes;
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
