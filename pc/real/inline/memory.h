// inline/memory.h -- the real PC's far memory: FS for single bytes and small copies, rep movsd for the rest
//
// The program's code is 32-bit code in real mode with DS = ES = SS = its
// one segment; a far place is reached by loading its segment into FS (a
// byte) or DS and ES (a copy, both put back before the compiler sees them
// again). Offsets go into 32-bit registers with a zero upper half.
#pragma once

#include <cstdint>

#include "pc/regs.h"

namespace pc {

namespace real {

inline uint16_t ProgramSegment() {
    uint16_t ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return ds;
}

// Forward copy of `bytes` between two far places: four bytes at a time
// (rep movsd: on a 386, and in DOSBox, which counts each repetition, half
// the cost of movsw), then the last 0 to 3 bytes. The source is read
// through FS, so DS stays; ES is put back. The direction flag is clear, as
// the compiler keeps it at every call.
inline void FarCopy(uint16_t from_segment, uint16_t from_offset, uint16_t to_segment, uint16_t to_offset,
                    uint32_t bytes) {
    // rest is an output too, so that no input shares its register with si, di or count.
    uint32_t si = from_offset, di = to_offset, count = bytes >> 2, rest = bytes & 3;
    asm volatile(
        "movw %w4, %%fs\n\t"
        "pushw %%es\n\t"
        "movw %w5, %%es\n\t"
        "rep movsl %%fs:(%%si), %%es:(%%di)\n\t"
        "movl %3, %%ecx\n\t"
        "rep movsb %%fs:(%%si), %%es:(%%di)\n\t"
        "popw %%es"
        : "+S"(si), "+D"(di), "+c"(count), "+r"(rest)
        : "r"(from_segment), "r"(to_segment)
        : "memory");
}

// A double word at a far place, through FS: the small copies of a size the
// compiler knows (a glyph's rows, a strip's 8-pixel row) without the string
// instructions' set-up.
inline uint32_t FarDword(uint16_t segment, uint32_t offset) {
    uint32_t value;
    asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%2), %0" : "=r"(value) : "r"(segment), "r"(offset) : "memory");
    return value;
}

inline void SetFarDword(uint16_t segment, uint32_t offset, uint32_t value) {
    asm volatile("movw %w0, %%fs\n\tmovl %1, %%fs:(%2)" : : "r"(segment), "r"(value), "r"(offset) : "memory");
}

// Copies of at most this many bytes, a multiple of 4 known when compiling,
// go double word by double word.
inline constexpr uint16_t kSmallCopyBytes = 32;

}  // namespace real

inline uint8_t PeekByte(FarPtr p) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(p.segment), "r"(uint32_t(p.offset))
                 : "memory");
    return value;
}

inline void PokeByte(FarPtr p, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %1, %%fs:(%2)"
                 :
                 : "r"(p.segment), "q"(value), "r"(uint32_t(p.offset))
                 : "memory");
}

inline void CopyFarWords(FarPtr from, FarPtr to, uint16_t count) {
    real::FarCopy(from.segment, from.offset, to.segment, to.offset, uint32_t(count) * 2);
}

inline void CopyFarBytes(FarPtr from, FarPtr to, uint16_t count) {
    real::FarCopy(from.segment, from.offset, to.segment, to.offset, count);
}

inline void CopyFromFar(FarPtr from, void* to, uint16_t count) {
    if (__builtin_constant_p(count) && count % 4 == 0 && count <= real::kSmallCopyBytes) {
        auto* bytes = static_cast<uint8_t*>(to);
        for (uint16_t i = 0; i < count; i = uint16_t(i + 4)) {
            const uint32_t value = real::FarDword(from.segment, uint32_t(from.offset) + i);
            __builtin_memcpy(bytes + i, &value, 4);
        }
        return;
    }
    real::FarCopy(from.segment, from.offset, real::ProgramSegment(), uint16_t(reinterpret_cast<uintptr_t>(to)), count);
}

inline void CopyToFar(const void* from, FarPtr to, uint16_t count) {
    if (__builtin_constant_p(count) && count % 4 == 0 && count <= real::kSmallCopyBytes) {
        const auto* bytes = static_cast<const uint8_t*>(from);
        for (uint16_t i = 0; i < count; i = uint16_t(i + 4)) {
            uint32_t value;
            __builtin_memcpy(&value, bytes + i, 4);
            real::SetFarDword(to.segment, uint32_t(to.offset) + i, value);
        }
        return;
    }
    real::FarCopy(real::ProgramSegment(), uint16_t(reinterpret_cast<uintptr_t>(from)), to.segment, to.offset, count);
}

// Quick copies are exact (see SpanCopyQuick below).
inline constexpr uint32_t kSpanChunk = 1;

// A span is its far address: every access loads the segment and adds the offset.
struct FarSpan {
    FarPtr at{};
    uint32_t bytes = 0;
};

inline FarSpan OpenSpan(FarPtr at, uint32_t bytes) { return FarSpan{at, bytes}; }

inline bool SpanHeld(const FarSpan&) { return true; }

inline uint8_t SpanByte(const FarSpan& span, uint32_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(span.at.segment), "r"(span.at.offset + offset)
                 : "memory");
    return value;
}

inline void SpanPut(const FarSpan& span, uint32_t offset, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %1, %%fs:(%2)"
                 :
                 : "r"(span.at.segment), "q"(value), "r"(span.at.offset + offset)
                 : "memory");
}

inline uint32_t SpanWord32(const FarSpan& span, uint32_t offset) {
    return real::FarDword(span.at.segment, span.at.offset + offset);
}

inline void SpanRead(const FarSpan& span, uint32_t offset, void* to, uint32_t count) {
    CopyFromFar(FarPtr{span.at.segment, uint16_t(span.at.offset + offset)}, to, uint16_t(count));
}

inline void SpanWrite(const FarSpan& span, uint32_t offset, const void* from, uint32_t count) {
    CopyToFar(from, FarPtr{span.at.segment, uint16_t(span.at.offset + offset)}, uint16_t(count));
}

namespace real {

// A forward copy that repeats what it has just written where the destination
// lies less than four bytes above the source in the same segment (a string
// copied onto its own end), byte by byte there, four at a time elsewhere:
// both give what a forward byte copy gives.
inline void ForwardCopy(uint16_t from_segment, uint32_t from_offset, uint16_t to_segment, uint32_t to_offset,
                        uint32_t count) {
    if (from_segment == to_segment && to_offset > from_offset && to_offset - from_offset < 4) {
        uint32_t si = from_offset, di = to_offset, n = count;
        asm volatile(
            "pushw %%ds\n\t"
            "pushw %%es\n\t"
            "movw %w3, %%es\n\t"
            "movw %w3, %%ds\n\t"
            "cld\n\t"
            "rep movsb\n\t"
            "popw %%es\n\t"
            "popw %%ds"
            : "+S"(si), "+D"(di), "+c"(n)
            : "r"(to_segment)
            : "memory", "cc");
        return;
    }
    FarCopy(from_segment, uint16_t(from_offset), to_segment, uint16_t(to_offset), count);
}

}  // namespace real

inline void SpanCopy(const FarSpan& from, uint32_t from_offset, const FarSpan& to, uint32_t to_offset, uint32_t count) {
    real::ForwardCopy(from.at.segment, from.at.offset + from_offset, to.at.segment, to.at.offset + to_offset, count);
}

// The real PC copies exactly: no chunks, nothing beyond the count, and a
// forward copy repeats what it has just written at any distance. The quick
// copies are the decoder's strings, a few bytes each: rep movsb with the
// least set-up (a repetition costs what an instruction does in DOSBox).
[[gnu::always_inline]] inline void SpanCopyQuick(const FarSpan& from, uint32_t from_offset, const FarSpan& to,
                                                 uint32_t to_offset, uint32_t count) {
    uint32_t si = from.at.offset + from_offset, di = to.at.offset + to_offset, n = count;
    asm volatile(
        "movw %w3, %%fs\n\t"
        "pushw %%es\n\t"
        "movw %w4, %%es\n\t"
        "rep movsb %%fs:(%%si), %%es:(%%di)\n\t"
        "popw %%es"
        : "+S"(si), "+D"(di), "+c"(n)
        : "r"(from.at.segment), "r"(to.at.segment)
        : "memory");
}

// The second place gets what the first now holds.
[[gnu::always_inline]] inline void SpanCopyQuick(const FarSpan& from, uint32_t from_offset, const FarSpan& to,
                                                 uint32_t to_offset, const FarSpan& also, uint32_t also_offset,
                                                 uint32_t count) {
    uint32_t si = from.at.offset + from_offset, di = to.at.offset + to_offset, n = count;
    uint32_t second = also.at.offset + also_offset;
    uint16_t to_segment = to.at.segment, also_segment = also.at.segment;
    // The operands may be on the stack, addressed through ESP: nothing is
    // pushed until the last is read. ES goes back to DS, as it always is.
    asm volatile(
        "movw %w4, %%fs\n\t"
        "movw %w5, %%es\n\t"
        "movl %2, %%eax\n\t"
        "rep movsb %%fs:(%%si), %%es:(%%di)\n\t"
        "subl %%eax, %%edi\n\t"
        "movl %%edi, %%esi\n\t"
        "movl %3, %%edi\n\t"
        "movl %%eax, %%ecx\n\t"
        "movw %w5, %%fs\n\t"
        "movw %w6, %%es\n\t"
        "rep movsb %%fs:(%%si), %%es:(%%di)\n\t"
        "pushw %%ds\n\t"
        "popw %%es"
        : "+S"(si), "+D"(di), "+c"(n), "+rm"(second)
        : "rm"(from.at.segment), "rm"(to_segment), "rm"(also_segment)
        : "eax", "memory");
}

}  // namespace pc
