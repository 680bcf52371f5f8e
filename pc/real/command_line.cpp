// command_line.cpp -- the command tail's words
#include "pc/real/command_line.h"

namespace pc::real {
namespace {

bool Blank(uint8_t c) { return c == ' ' || c == '\t'; }

// Calls `each(word_number, character)` for every character of every word.
template <typename Each>
void ForEachWordCharacter(const uint8_t* tail, size_t length, Each each) {
    int words = 0;
    bool in_word = false;
    for (size_t i = 0; i < length && tail[i] != '\r'; ++i) {
        const bool blank = Blank(tail[i]);
        // A word is counted at its first character, so numbers start at 1 and repeated blanks add
        // none.
        if (!blank && !in_word) ++words;
        in_word = !blank;
        if (in_word) each(words, char(tail[i]));
    }
}

}  // namespace

int CountTailWords(const uint8_t* tail, size_t length) {
    int count = 0;
    // Numbers only rise, so the last one seen is the count; a blank tail leaves 0.
    ForEachWordCharacter(tail, length, [&](int word, char) { count = word; });
    return count;
}

void TailWord(const uint8_t* tail, size_t length, int index, char* word, size_t word_bytes) {
    size_t at = 0;
    ForEachWordCharacter(tail, length, [&](int number, char c) {
        // One byte stays free for the zero: with 4 bytes, HELLO becomes HEL. word_bytes must be at
        // least 1, since the zero is written even when no word matches.
        if (number == index && at + 1 < word_bytes) word[at++] = c;
    });
    word[at] = 0;
}

}  // namespace pc::real
