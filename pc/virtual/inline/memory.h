// inline/memory.h -- the virtual PC's inline byte access
//
// PutPixel goes through PokeByte for every pixel, the glyph renderer copies
// a few bytes at a time: a 64 KB page of plain memory (RAM, the mapped
// window) is reached through a table of host addresses, everything else
// (and every copy that runs past its segment) through the memory map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pc/regs.h"

namespace pc {

namespace detail {
// Host address of each 64 KB page of the address space where the whole page is
// plainly writable (readable) memory, the window among them; else nullptr.
extern uint8_t* write_page[17];
extern const uint8_t* read_page[17];
uint8_t PeekByteSlow(uint32_t linear);
void PokeByteSlow(uint32_t linear, uint8_t value);
void CopyFromFarSlow(FarPtr from, void* to, uint16_t count);
void CopyToFarSlow(const void* from, FarPtr to, uint16_t count);
// The host library's copy, out of line: the compiler would expand a copy of a
// count it does not know into a slow string instruction.
void HostCopy(void* to, const void* from, size_t count);
void HostMove(void* to, const void* from, size_t count);
}  // namespace detail

// Quick copies go 16 bytes at a time, as one vector register holds them.
inline constexpr uint32_t kSpanChunk = 16;
namespace detail {
// A chunk as one value: copied through an array, the array stayed in memory
// (in a page, each chunk was stored to the stack and read back).
typedef uint8_t Chunk __attribute__((vector_size(kSpanChunk), aligned(1), may_alias));
}  // namespace detail

// A span is the host address of its stretch, found once when it is opened.
struct FarSpan {
    uint8_t* host = nullptr;   // nullptr: not plain memory
    uint32_t bytes = 0;
    FarPtr at{};
};

namespace detail {
// Debug builds (the tests' sanitizer build) check every span access against
// the span; one past it stops the machine with a message.
#ifdef NDEBUG
inline constexpr bool kCheckSpans = false;
#else
inline constexpr bool kCheckSpans = true;
#endif
[[noreturn]] void SpanOverrun(const FarSpan& span, uint32_t offset, uint32_t count);
inline void CheckSpan(const FarSpan& span, uint32_t offset, uint32_t count) {
    if constexpr (kCheckSpans) {
        if (uint64_t(offset) + count > span.bytes) SpanOverrun(span, offset, count);
    }
}
}  // namespace detail

namespace detail {
FarSpan OpenSpanSlow(FarPtr at, uint32_t bytes);
}

// A stretch inside one plain 64 KB page (a heap block, a row run of the
// window) is found through the page table; the rest through the memory map.
inline FarSpan OpenSpan(FarPtr at, uint32_t bytes) {
    const uint32_t linear = Linear(at);
    uint8_t* page = detail::write_page[linear >> 16];
    if (page && uint32_t(at.offset) + bytes <= 0x10000 && (linear & 0xFFFF) + bytes <= 0x10000) [[likely]] {
        return FarSpan{page + (linear & 0xFFFF), bytes, at};
    }
    return detail::OpenSpanSlow(at, bytes);
}

inline bool SpanHeld(const FarSpan& span) { return span.host != nullptr; }

inline uint8_t SpanByte(const FarSpan& span, uint32_t offset) {
    detail::CheckSpan(span, offset, 1);
    return span.host[offset];
}

inline void SpanPut(const FarSpan& span, uint32_t offset, uint8_t value) {
    detail::CheckSpan(span, offset, 1);
    span.host[offset] = value;
}

inline uint32_t SpanWord32(const FarSpan& span, uint32_t offset) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the host's words are the PC's");
    detail::CheckSpan(span, offset, 4);
    uint32_t word;
    std::memcpy(&word, span.host + offset, 4);
    return word;
}

inline void SpanRead(const FarSpan& span, uint32_t offset, void* to, uint32_t count) {
    detail::CheckSpan(span, offset, count);
    if (__builtin_constant_p(count)) {
        std::memcpy(to, span.host + offset, count);
    } else {
        detail::HostCopy(to, span.host + offset, count);
    }
}

inline void SpanWrite(const FarSpan& span, uint32_t offset, const void* from, uint32_t count) {
    detail::CheckSpan(span, offset, count);
    if (__builtin_constant_p(count)) {
        std::memcpy(span.host + offset, from, count);
    } else {
        detail::HostCopy(span.host + offset, from, count);
    }
}

inline void SpanCopy(const FarSpan& from, uint32_t from_offset, const FarSpan& to, uint32_t to_offset, uint32_t count) {
    detail::CheckSpan(from, from_offset, count);
    detail::CheckSpan(to, to_offset, count);
    detail::HostMove(to.host + to_offset, from.host + from_offset, count);
}

inline void SpanCopyQuick(const FarSpan& from, uint32_t from_offset, const FarSpan& to, uint32_t to_offset,
                          uint32_t count) {
    const uint32_t covered = (count > kSpanChunk ? (count + kSpanChunk - 1) / kSpanChunk : 1) * kSpanChunk;
    detail::CheckSpan(from, from_offset, covered);
    detail::CheckSpan(to, to_offset, covered);
    const uint8_t* source = from.host + from_offset;
    uint8_t* destination = to.host + to_offset;
    // Through a chunk of its own: a destination just above the source repeats it.
    // The first chunk apart: most strings are one, and in a page every pass
    // of a loop checks the stack.
    *reinterpret_cast<detail::Chunk*>(destination) = *reinterpret_cast<const detail::Chunk*>(source);
    for (size_t i = kSpanChunk; i < count; i += kSpanChunk) {   // host-sized: one address mode
        *reinterpret_cast<detail::Chunk*>(destination + i) = *reinterpret_cast<const detail::Chunk*>(source + i);
    }
}

inline void SpanCopyQuick(const FarSpan& from, uint32_t from_offset, const FarSpan& to, uint32_t to_offset,
                          const FarSpan& also, uint32_t also_offset, uint32_t count) {
    const uint32_t covered = (count > kSpanChunk ? (count + kSpanChunk - 1) / kSpanChunk : 1) * kSpanChunk;
    detail::CheckSpan(from, from_offset, covered);
    detail::CheckSpan(to, to_offset, covered);
    detail::CheckSpan(also, also_offset, covered);
    const uint8_t* source = from.host + from_offset;
    uint8_t* destination = to.host + to_offset;
    uint8_t* second = also.host + also_offset;
    const detail::Chunk chunk = *reinterpret_cast<const detail::Chunk*>(source);
    *reinterpret_cast<detail::Chunk*>(destination) = chunk;
    *reinterpret_cast<detail::Chunk*>(second) = chunk;
    for (size_t i = kSpanChunk; i < count; i += kSpanChunk) {
        const detail::Chunk next = *reinterpret_cast<const detail::Chunk*>(source + i);
        *reinterpret_cast<detail::Chunk*>(destination + i) = next;
        *reinterpret_cast<detail::Chunk*>(second + i) = next;
    }
}

inline uint8_t PeekByte(FarPtr p) {
    const uint32_t linear = Linear(p);
    if (const uint8_t* page = detail::read_page[linear >> 16]) [[likely]] return page[linear & 0xFFFF];
    return detail::PeekByteSlow(linear);
}

inline void PokeByte(FarPtr p, uint8_t value) {
    const uint32_t linear = Linear(p);
    if (uint8_t* page = detail::write_page[linear >> 16]) [[likely]] {
        page[linear & 0xFFFF] = value;
        return;
    }
    detail::PokeByteSlow(linear, value);
}

inline void CopyFromFar(FarPtr from, void* to, uint16_t count) {
    const uint32_t linear = Linear(from);
    const uint8_t* page = detail::read_page[linear >> 16];
    if (page && (linear & 0xFFFF) + count <= 0x10000 && uint32_t(from.offset) + count <= 0x10000) [[likely]] {
        std::memcpy(to, page + (linear & 0xFFFF), count);
        return;
    }
    detail::CopyFromFarSlow(from, to, count);
}

inline void CopyToFar(const void* from, FarPtr to, uint16_t count) {
    const uint32_t linear = Linear(to);
    uint8_t* page = detail::write_page[linear >> 16];
    if (page && (linear & 0xFFFF) + count <= 0x10000 && uint32_t(to.offset) + count <= 0x10000) [[likely]] {
        std::memcpy(page + (linear & 0xFFFF), from, count);
        return;
    }
    detail::CopyToFarSlow(from, to, count);
}

}  // namespace pc
