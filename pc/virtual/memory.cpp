// memory.cpp -- the first megabyte: the program's storage, RAM, the video window, text page, ROM
//
// 00000h-0FFFFh  host blocks of the program, registered by ProgramAddress
// 10000h-9FFFFh  RAM (the heap lives at its start)
// A0000h-BFFFFh  the VBE window (64 or 128 KB) in a graphics mode;
//                B8000h-BFFFFh the text memory in text mode
// C0000h-CFFFFh  video BIOS ROM (32 KB, then nothing: FFh)
// Unmapped addresses read FFh and take no writes.
#include "pc/memory.h"

#include "pc/virtual/host_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "pc/virtual/private/card_profiles.h"
#include "pc/virtual/private/memory_map.h"
#include "pc/virtual/private/rom_font.h"
#include "pc/virtual/private/video_card.h"
#include "pc/virtual/private/zeroed_memory.h"

namespace pc {

namespace {

using namespace detail;

constexpr uint32_t kProgramStorageStart = 0x00600;   // above the vector table and BIOS data
constexpr uint32_t kProgramStorageEnd = 0x10000;
constexpr uint32_t kRomImageBytes = 0x8000;              // the rest of the page reads FFh

struct ProgramBlock {
    uint8_t* host;
    uint32_t bytes;
    uint32_t linear;
};

struct Memory {
    ZeroedMemory ram;   // taken at power-on
    std::vector<uint8_t> rom;
    std::map<const uint8_t*, ProgramBlock, std::less<>> by_host;   // keyed by host address
    std::map<uint32_t, ProgramBlock> by_linear;
    uint32_t next_linear = kProgramStorageStart;
    const ProgramBlock* last_block = nullptr;   // into by_linear, whose nodes do not move
};

Memory memory;

void Put16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void BuildRom(const CardAnswers& card) {
    memory.rom.assign(kRomBytes, 0xFF);
    uint8_t* rom = memory.rom.data();
    std::fill_n(rom, kRomImageBytes, 0x00);
    rom[0] = 0x55, rom[1] = 0xAA, rom[2] = 0x40;           // option ROM, 64 x 512 bytes
    const char oem[] = "velmora virtual VGA";
    std::memcpy(rom + kRomOemString, oem, sizeof oem);
    rom[kRomWindowFunction] = 0xCB;                         // RETF: the window is moved with 4F05h
    std::vector<uint16_t> modes;
    // Entries the detection does not look for, to fill a list to an index.
    constexpr uint16_t kOthers[] = {0x100, 0x102, 0x104, 0x106, 0x107, 0x108, 0x109, 0x10A, 0x10B, 0x10C};
    auto fill_to = [&](size_t count) {
        for (size_t i = 0; modes.size() < count; ++i) modes.push_back(kOthers[i % std::size(kOthers)]);
    };
    switch (card.mode_list) {
    case ModeListKind::Standard: modes = {0x101, 0x103, 0x105}; break;
    case ModeListKind::EndFirst: modes = {0x100, 0xFFFF, 0x101, 0x103, 0x105}; break;
    case ModeListKind::AtIndex100: fill_to(100); modes.push_back(0x101); break;
    case ModeListKind::AtIndex101: fill_to(101); modes.push_back(0x101); break;
    }
    modes.push_back(0xFFFF);
    for (size_t i = 0; i < modes.size(); ++i) Put16(rom + kRomModeList + 2 * i, modes[i]);
    std::memcpy(rom + kRomFont8x16Offset, kRomFont8x16.data(), kRomFont8x16.size());
}

// The host bytes behind [linear, linear + bytes) when one region holds them all.
uint8_t* Resolve(uint32_t linear, uint32_t bytes, bool write) {
    const uint64_t end = uint64_t(linear) + bytes;
    if (linear < kProgramStorageEnd) {
        // Byte loops through one table are the common case: try the last block first.
        const ProgramBlock* b = memory.last_block;
        if (!b || linear < b->linear || linear >= b->linear + b->bytes) {
            auto it = memory.by_linear.upper_bound(linear);
            if (it == memory.by_linear.begin()) return nullptr;
            b = &std::prev(it)->second;
            memory.last_block = b;
        }
        if (linear < b->linear || end > uint64_t(b->linear) + b->bytes) return nullptr;
        return b->host + (linear - b->linear);
    }
    if (linear >= kRamBase && end <= kRamEnd) return memory.ram.data() + (linear - kRamBase);
    if (linear >= 0xA0000 && end <= 0xC0000) {
        const VideoCard& card = Card();
        if (card.mode == VideoMode::Text3) {
            if (linear < kTextBase) return nullptr;
            return const_cast<uint8_t*>(card.text.data()) + (linear - kTextBase);
        }
        const WindowMapping w = CurrentWindow();
        if (end > 0xA0000 + uint64_t(w.bytes)) return nullptr;
        uint8_t* base = write ? w.write : const_cast<uint8_t*>(w.read);
        return base ? base + (linear - 0xA0000) : nullptr;
    }
    if (linear >= kRomBase && end <= kRomBase + kRomImageBytes) {
        return write ? nullptr : memory.rom.data() + (linear - kRomBase);
    }
    return nullptr;
}

}  // namespace

namespace detail {

uint8_t* write_page[17] = {};
const uint8_t* read_page[17] = {};

uint8_t PeekByteSlow(uint32_t linear) {
    const uint8_t* at = Resolve(linear, 1, false);
    return at ? *at : 0xFF;
}

void PokeByteSlow(uint32_t linear, uint8_t value) {
    if (uint8_t* at = Resolve(linear, 1, true)) *at = value;
}

uint8_t* Ram() { return memory.ram.data(); }

void MemoryReset() {
    memory.ram.Clear(kRamEnd - kRamBase);
    memory.by_host.clear();
    memory.by_linear.clear();
    memory.last_block = nullptr;
    memory.next_linear = kProgramStorageStart;
    BuildRom(*Card().profile);
    std::fill(std::begin(write_page), std::end(write_page), nullptr);
    std::fill(std::begin(read_page), std::end(read_page), nullptr);
    for (uint32_t page = kRamBase >> 16; page < kRamEnd >> 16; ++page) {
        write_page[page] = memory.ram.data() + ((page << 16) - kRamBase);
        read_page[page] = write_page[page];
    }
    read_page[kRomBase >> 16] = memory.rom.data();
    RemapVideoPages();
}

void RemapVideoPages() {
    for (uint32_t page : {0xAu, 0xBu}) {
        write_page[page] = nullptr;
        read_page[page] = nullptr;
    }
    if (Card().vram.empty() || Card().mode == VideoMode::Text3) return;   // text page: slow path
    const WindowMapping w = CurrentWindow();
    for (uint32_t page : {0xAu, 0xBu}) {
        const uint32_t offset = (page - 0xA) << 16;
        if (offset + 0x10000 > w.bytes) continue;
        if (w.write) write_page[page] = w.write + offset;
        if (w.read) read_page[page] = w.read + offset;
    }
}

}  // namespace detail

FarPtr ProgramAddress(const void* storage, uint32_t bytes) {
    const auto* host = static_cast<const uint8_t*>(storage);
    // A block inside one already placed shares its addresses.
    auto it = memory.by_host.upper_bound(host);
    if (it != memory.by_host.begin()) {
        const ProgramBlock& b = std::prev(it)->second;
        if (std::greater_equal<>()(host, b.host) &&
            std::less_equal<>()(host + bytes, b.host + b.bytes)) {
            const uint32_t linear = b.linear + uint32_t(host - b.host);
            return FarPtr{uint16_t(b.linear >> 4), uint16_t(linear - (b.linear & ~0xFu))};
        }
    }
    const uint32_t linear = memory.next_linear;
    if (uint64_t(linear) + bytes > kProgramStorageEnd) {
        std::fprintf(stderr, "velmora: the program's storage does not fit below 10000h\n");
        std::abort();
    }
    memory.next_linear = (linear + bytes + 15) & ~15u;
    ProgramBlock block{const_cast<uint8_t*>(host), bytes, linear};
    memory.by_host[host] = block;
    memory.by_linear[linear] = block;
    return FarPtr{uint16_t(linear >> 4), 0};
}

const uint8_t* ReadPtr(FarPtr p, uint32_t bytes) { return Resolve(Linear(p), bytes, false); }

uint8_t* WritePtr(FarPtr p, uint32_t bytes) { return Resolve(Linear(p), bytes, true); }

namespace {

// Real mode wraps an offset at the end of its segment: a copy that runs past
// it would reach other bytes on a real PC than here, so it is refused loudly.
void CheckSegment(FarPtr p, uint32_t bytes, const char* call) {
    if (uint32_t(p.offset) + bytes <= 0x10000) return;
    std::fprintf(stderr, "velmora: %s of %u bytes at %04X:%04X runs past the end of its segment\n", call,
                 unsigned(bytes), unsigned(p.segment), unsigned(p.offset));
    std::abort();
}

FarPtr Advance(FarPtr p, uint32_t bytes) { return FarPtr{p.segment, uint16_t(p.offset + bytes)}; }

// A copy in one piece when both ends lie whole in mapped memory and apart;
// else byte by byte, so that the memory map decides what each address reaches.
void CopyFar(FarPtr from, FarPtr to, uint32_t bytes) {
    const uint8_t* source = ReadPtr(from, bytes);
    uint8_t* destination = WritePtr(to, bytes);
    if (source && destination) {
        const auto x = reinterpret_cast<uintptr_t>(source), y = reinterpret_cast<uintptr_t>(destination);
        if (x + bytes <= y || y + bytes <= x) {
            std::memcpy(destination, source, bytes);
            return;
        }
    }
    for (uint32_t i = 0; i < bytes; ++i) PokeByte(Advance(to, i), PeekByte(Advance(from, i)));
}

}  // namespace

FarSpan detail::OpenSpanSlow(FarPtr at, uint32_t bytes) {
    CheckSegment(at, bytes, "OpenSpan");
    return FarSpan{WritePtr(at, bytes), bytes, at};
}

void detail::HostCopy(void* to, const void* from, size_t count) { std::memcpy(to, from, count); }

void detail::HostMove(void* to, const void* from, size_t count) { std::memmove(to, from, count); }

void detail::SpanOverrun(const FarSpan& span, uint32_t offset, uint32_t count) {
    std::fprintf(stderr, "velmora: %u bytes at offset %u of the %u-byte span at %04X:%04X run past its end\n",
                 unsigned(count), unsigned(offset), unsigned(span.bytes), unsigned(span.at.segment),
                 unsigned(span.at.offset));
    std::abort();
}

void CopyFarWords(FarPtr from, FarPtr to, uint16_t count) {
    const uint32_t bytes = uint32_t(count) * 2;
    CheckSegment(from, bytes, "CopyFarWords");
    CheckSegment(to, bytes, "CopyFarWords");
    CopyFar(from, to, bytes);
}

void CopyFarBytes(FarPtr from, FarPtr to, uint16_t count) {
    CheckSegment(from, count, "CopyFarBytes");
    CheckSegment(to, count, "CopyFarBytes");
    CopyFar(from, to, count);
}

void detail::CopyFromFarSlow(FarPtr from, void* to, uint16_t count) {
    CheckSegment(from, count, "CopyFromFar");
    auto* destination = static_cast<uint8_t*>(to);
    if (const uint8_t* source = ReadPtr(from, count)) {
        std::memcpy(destination, source, count);
        return;
    }
    for (uint16_t i = 0; i < count; ++i) destination[i] = PeekByte(Advance(from, i));
}

void detail::CopyToFarSlow(const void* from, FarPtr to, uint16_t count) {
    CheckSegment(to, count, "CopyToFar");
    const auto* source = static_cast<const uint8_t*>(from);
    if (uint8_t* destination = WritePtr(to, count)) {
        std::memcpy(destination, source, count);
        return;
    }
    for (uint16_t i = 0; i < count; ++i) PokeByte(Advance(to, i), source[i]);
}

}  // namespace pc
