// heap.cpp -- the run time's heap: first fit from a free list, blocks of 8-byte units
//
// The heap is one stretch of RAM from 10000h; a block's far address is
// normalised (offset below 16). Freeing a block that was not handed out, or
// freeing it twice, is run-time error 204 (invalid pointer operation)
// instead of a corrupted free list.
#include <algorithm>
#include <iterator>
#include <map>

#include "pc/dos.h"
#include "pc/virtual/private/clock.h"
#include "pc/virtual/private/costs.h"
#include "pc/virtual/private/memory_map.h"
#include "pc/virtual/private/runtime.h"

namespace pc {
namespace {

constexpr uint32_t kUnit = 8;

struct Heap {
    uint32_t start = detail::kRamBase;
    uint32_t end = detail::kRamBase;
    std::map<uint32_t, uint32_t> free;   // linear start -> bytes, never adjacent
};

Heap heap;

uint32_t RoundUp(uint32_t bytes) { return (bytes + kUnit - 1) / kUnit * kUnit; }

}  // namespace

void detail::HeapReset(uint32_t heap_bytes) {
    const uint32_t bytes = std::min(heap_bytes, kRamEnd - kRamBase) / kUnit * kUnit;
    heap = Heap{};
    heap.end = heap.start + bytes;
    if (bytes > 0) heap.free[heap.start] = bytes;
}

uint32_t MaxAvail() {
    detail::Spend(detail::cost::kHeapNs);
    uint32_t largest = 0;
    for (const auto& [start, bytes] : heap.free) largest = std::max(largest, bytes);
    return largest;
}

FarPtr GetMem(uint16_t bytes, const char* place) {
    detail::Spend(detail::cost::kHeapNs);
    if (bytes == 0) return FarPtr{};
    const uint32_t size = RoundUp(bytes);
    for (auto it = heap.free.begin(); it != heap.free.end(); ++it) {
        if (it->second < size) continue;
        const uint32_t linear = it->first;
        const uint32_t rest = it->second - size;
        heap.free.erase(it);
        if (rest > 0) heap.free[linear + size] = rest;
        return FarPtr{uint16_t(linear >> 4), uint16_t(linear & 0xF)};
    }
    RunError(203, place);
}

void FreeMem(FarPtr block, uint16_t bytes) {
    detail::Spend(detail::cost::kHeapNs);
    if (bytes == 0) return;
    const uint32_t start = Linear(block);
    const uint32_t size = RoundUp(bytes);
    bool valid = start >= heap.start && start + size <= heap.end && start % kUnit == 0;
    auto next = heap.free.lower_bound(start);
    if (valid && next != heap.free.end() && next->first < start + size) valid = false;
    if (valid && next != heap.free.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second > start) valid = false;
    }
    if (!valid) RunError(204, "FreeMem");
    uint32_t merged_start = start, merged_size = size;
    if (next != heap.free.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == start) {
            merged_start = prev->first;
            merged_size += prev->second;
            heap.free.erase(prev);
        }
    }
    if (next != heap.free.end() && next->first == start + size) {
        merged_size += next->second;
        heap.free.erase(next);
    }
    heap.free[merged_start] = merged_size;
}

}  // namespace pc
