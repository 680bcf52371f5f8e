// command_line.h -- what DOS hands a program: its command tail and its own path, read without DOS
//
// Plain functions over bytes copied from the PSP and the environment, so
// that the host's tests check them too (program.cpp reads the bytes).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc::real {

// The words of a command tail (PSP 81h on, `length` bytes), separated by
// blanks and tabs; a CR ends the tail.
int CountTailWords(const uint8_t* tail, size_t length);
// Word `index` (from 1) into `word` (zero-terminated, cut to fit); "" when absent.
void TailWord(const uint8_t* tail, size_t length, int index, char* word, size_t word_bytes);

// The program's full path that DOS 3 and later put after the environment's
// strings (the empty string that ends them, a word count of 1 or more, the
// path), from a block of `size` bytes read by `byte(i)`: copied into `path`
// and true, or false where the block holds none or the path does not fit.
template <typename ByteAt>
bool ProgramPath(ByteAt byte, size_t size, char* path, size_t path_bytes) {
    size_t at = 0;
    // The strings, each ended by a zero, then an empty one; a block that
    // starts with the empty one holds no strings.
    while (at < size && byte(at) != 0) {
        while (at < size && byte(at) != 0) ++at;
        ++at;
    }
    at += 1;
    if (at + 2 > size || (byte(at) | byte(at + 1)) == 0) return false;
    at += 2;
    for (size_t i = 0; at + i < size && i + 1 < path_bytes; ++i) {
        path[i] = char(byte(at + i));
        if (path[i] == 0) return i > 0;
    }
    path[0] = 0;
    return false;
}

}  // namespace pc::real
