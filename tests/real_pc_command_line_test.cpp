// real_pc_command_line_test.cpp -- the real PC's reading of the command tail and of its own path after the environment
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/real/command_line.h"

namespace {

// Hands byte blocks laid out as DOS leaves them to the pc::real parsers and checks the words and
// the program path they return. The tail tests count the words, then fetch each by its number,
// starting at 1. The path tests lay out an environment as zero-ended strings, a further zero, a
// 16-bit count and then the path.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(RealPcCommandTail, SplitsAtBlanksAndTabsUpToTheCr) {
    const struct {
        const char* name;
        std::string tail;   // as at PSP 81h, DOS's leading blank included
        std::vector<std::string> words;
    } cases[] = {
        {"none", "", {}},
        {"only blanks", "  \t ", {}},
        {"one", " H", {"H"}},
        {"case and length kept", " /h /H /hx", {"/h", "/H", "/hx"}},
        {"tabs and runs of blanks", "\tone \t two   three", {"one", "two", "three"}},
        {"the CR ends it", " first\r second", {"first"}},
        {"no blank before the first", "word", {"word"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tail = Bytes(c.tail);
        EXPECT_EQ(pc::real::CountTailWords(tail.data(), tail.size()), int(c.words.size()));
        // Runs one past the last word: a number beyond the count must give an empty string.
        for (size_t i = 0; i <= c.words.size(); ++i) {
            // The buffer starts filled, so a call that leaves it untouched is caught.
            char word[128] = "garbage";
            pc::real::TailWord(tail.data(), tail.size(), int(i + 1), word, sizeof word);
            EXPECT_EQ(std::string(word), i < c.words.size() ? c.words[i] : "") << "word " << i + 1;
        }
    }
}

TEST(RealPcCommandTail, ALongWordIsCutToItsBuffer) {
    const auto tail = Bytes(" abcdefghij k");
    // Room for four characters and the ending zero. The cut affects the copy alone: word 2 is
    // still found after the full ten letters.
    char word[5];
    pc::real::TailWord(tail.data(), tail.size(), 1, word, sizeof word);
    EXPECT_EQ(std::string(word), "abcd");
    pc::real::TailWord(tail.data(), tail.size(), 2, word, sizeof word);
    EXPECT_EQ(std::string(word), "k");
}

TEST(RealPcProgramPath, IsTheStringAfterTheEnvironmentsEnd) {
    using namespace std::string_literals;
    // The s suffix keeps the zeros inside the literals; a plain C string would end at the first.
    const struct {
        const char* name;
        std::string block;
        const char* path;   // nullptr: none
    } cases[] = {
        {"after two strings", "PATH=Z:\\\0COMSPEC=Z:\\COMMAND.COM\0\0\x01\0C:\\VELMORA.EXE\0"s, "C:\\VELMORA.EXE"},
        {"an empty environment", "\0\x01\0C:\\SHOWS\\LADY.EXE\0"s, "C:\\SHOWS\\LADY.EXE"},
        {"DOS 2: no count after the end", "A=1\0\0"s, nullptr},
        {"a count of 0", "A=1\0\0\0\0C:\\X.EXE\0"s, nullptr},
        {"an empty path", "A=1\0\0\x01\0\0"s, nullptr},
        {"a path running off the block", "A=1\0\0\x01\0C:\\VELMORA"s, nullptr},
        {"no end in the block", "A=1\0B=2"s, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto block = Bytes(c.block);
        // ProgramPath reads through this callback by offset, with the block's size as its limit.
        const auto byte = [&](size_t at) { return block[at]; };
        char path[128] = "garbage";
        const bool found = pc::real::ProgramPath(byte, block.size(), path, sizeof path);
        EXPECT_EQ(found, c.path != nullptr);
        if (c.path) {
            EXPECT_EQ(std::string(path), c.path);
        }
    }
}

TEST(RealPcProgramPath, APathLongerThanItsBufferIsNone) {
    using namespace std::string_literals;
    const auto block = Bytes("\0\x01\0C:\\A\\B\\C\\D.EXE\0"s);
    char path[8] = "garbage";
    EXPECT_FALSE(pc::real::ProgramPath([&](size_t at) { return block[at]; }, block.size(), path, sizeof path));
    // The path has 14 characters and the buffer 8. Unlike a tail word it is refused, not cut, and
    // the buffer is left as an empty string.
    EXPECT_EQ(path[0], 0);
}

}  // namespace
