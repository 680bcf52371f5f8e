// zeroed_memory.h -- a block of the machine's memory that is cleared by taking it anew
//
// RAM is cleared at each power-on and display memory at each mode set. A
// large block from calloc is fresh pages, which read as zero and cost nothing
// until they are written, where a fill writes (and so maps) every page: a run
// that ends at once would spend much of its time clearing 1.6 MB. So a clear
// frees the block and takes another; its address changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <utility>

namespace pc::detail {

class ZeroedMemory {
public:
    ZeroedMemory() = default;
    ZeroedMemory(ZeroedMemory&& other) noexcept { Swap(other); }
    ZeroedMemory& operator=(ZeroedMemory&& other) noexcept {
        ZeroedMemory taken(std::move(other));
        Swap(taken);
        return *this;
    }
    ~ZeroedMemory() { std::free(bytes_); }

    // `size` bytes, every one zero; data() moves.
    void Clear(size_t size) {
        std::free(bytes_);
        bytes_ = nullptr;
        size_ = 0;
        if (size == 0) return;
        bytes_ = static_cast<uint8_t*>(std::calloc(size, 1));
        if (!bytes_) throw std::bad_alloc();
        size_ = size;
    }

    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t* begin() { return bytes_; }
    uint8_t* end() { return bytes_ + size_; }
    operator std::span<const uint8_t>() const { return {bytes_, size_}; }

private:
    void Swap(ZeroedMemory& other) noexcept {
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
    }

    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
};

}  // namespace pc::detail
