// cxx_runtime.cpp -- what g++'s code needs from a C and C++ run time, for the DOS program
//
// No libc and no libgcc (its 32-bit code is protected-mode code): the
// string functions g++ calls for copies and fills, and the hooks of static
// objects. The show uses no heap of the C++ kind: no operator new.
#include <cstddef>
#include <cstdint>

#include "pc/dos.h"

extern "C" {

void* memcpy(void* to, const void* from, size_t n) {
    auto* d = static_cast<uint8_t*>(to);
    const auto* s = static_cast<const uint8_t*>(from);
    asm volatile("cld\n\trep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, size_t n) {
    auto* d = static_cast<uint8_t*>(to);
    const auto* s = static_cast<const uint8_t*>(from);
    if (d <= s || d >= s + n) return memcpy(to, from, n);
    d += n - 1;
    s += n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return to;
}

void* memset(void* to, int value, size_t n) {
    auto* d = static_cast<uint8_t*>(to);
    asm volatile("cld\n\trep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return to;
}

int memcmp(const void* a, const void* b, size_t n) {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return int(x[i]) - int(y[i]);
    }
    return 0;
}

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

char* strncpy(char* to, const char* from, size_t n) {
    size_t i = 0;
    for (; i < n && from[i] != 0; ++i) to[i] = from[i];
    for (; i < n; ++i) to[i] = 0;
    return to;
}

// Static objects' destructors never run: the program ends through INT 21h/4Ch.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void* __dso_handle = nullptr;

void __cxa_pure_virtual() { pc::RunError(210, "pure virtual call"); }

}  // extern "C"
